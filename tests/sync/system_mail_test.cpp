/*
 * Follows mails from a server into the mailbox. One test runs the app against a real server
 * process, with a proxy between them that can hold a request on the wire; the others point a bare
 * mailbox at a loopback HTTP fake and count what reaches it. A pull answers how many mails it
 * added, and 0 also stands for a failure or for nothing sent, so the tests tell these cases apart
 * by the request count and the mailbox's contents.
 */
#include "app_root_fixture.h"
#include "loopback_http_fake.h"

#include "application/state/mailbox_controller.h"
#include "data/preferences/memory_preferences_store.h"
#include "data/remote/backend_clients.h"
#include "support/test_main.h"

#include <QProcess>
#include <QTcpServer>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

namespace {

// `vellora-server post-mail` over the server's data folder, as an operator runs it.
bool postMail(const Backend &backend, const QStringList &arguments)
{
    QProcess command;
    command.start(serverBinary(), QStringList{u"post-mail"_s, u"--data"_s, backend.process.dataDir()} + arguments);
    // waitForFinished answers false for a program that could not start as well as for one still
    // running after 30 seconds, so both come back as false, like a crash or a non-zero exit code.
    return command.waitForFinished(30000) && command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0;
}

QStringList titlesOf(const QList<MailMessage> &mails)
{
    // Keeps the mailbox's order. A mail without a title is named by its template, and one with
    // neither gives an empty string.
    QStringList titles;
    for (const MailMessage &mail : mails)
        titles.append(mail.title.value_or(mail.mailTemplate ? enumName(*mail.mailTemplate) : QString()));
    return titles;
}

// A mailbox over a source pointed at `url`, signed in as nobody in particular (the pull's session
// is the client's, which the fake does not check).
struct LoneMailbox
{
    // The owner is switched while no source is set, so the switch cannot send a request that the
    // tests would then count.
    explicit LoneMailbox(const QString &url)
        : clients(std::make_shared<PbAuthStorage>(prefs, secrets), clock)
        , mailbox(prefs, clock)
        , config{.kindName = u"pocketbase"_s, .baseUrl = url}
    {
        await(mailbox.switchOwner(u"u1"_s));
        newSource();
    }
    // The new source knows nothing of the answers an earlier one got, while the mailbox object
    // stays the same.
    void newSource() { mailbox.setSource(std::make_shared<PocketBaseSystemMailSource>(clients, config)); }

    // The order matters: the clients are built over the two stores and the clock, and the mailbox
    // over the preferences and the clock, so those come first and are destroyed last.
    FakeClock clock;
    MemoryPreferencesStore prefs;
    MemorySecretStore secrets;
    BackendClients clients;
    MailboxController mailbox;
    SyncBackendConfig config;
};

} // namespace

class SystemMailTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signedInMailsArriveOnceAndResumeFetchesLaterOnes()
    {
        Backend backend;
        QVERIFY(backend.start());
        HoldingProxy proxy(backend.port());
        Installation app(proxy.baseUrl());
        app.realMailbox = true;
        app.start();
        MailboxController *mailbox = app.root->mailbox();
        QVERIFY(mailbox);
        // The guest pulls nothing.
        QCOMPARE(await(mailbox->pullRemote()), 0);

        QVERIFY(
            postMail(backend, {u"--to"_s, backend.account.id, u"--title"_s, u"Welcome"_s, u"--body"_s, u"<b>x</b>"_s}));
        app.signIn(backend.account);
        // One posted mail and one local notice of the sign-in. No pull is called for here: signing
        // in starts it.
        QTRY_COMPARE(mailbox->messages().size(), 2);
        QCOMPARE(mailbox->owner(), backend.account.id);
        const std::optional<MailMessage> notice =
            mailbox->data().byId(u"local:accountSignedIn:"_s + backend.account.id);
        QVERIFY(notice);
        QVERIFY(!notice->params.value(u"account"_s).isEmpty());
        QVERIFY(titlesOf(mailbox->messages()).contains(u"Welcome"_s));
        // Asking again adds nothing, so a mail already held does not appear twice.
        QCOMPARE(await(mailbox->pullRemote()), 0);
        QCOMPARE(mailbox->messages().size(), 2);

        // A mail posted later arrives when the app comes back to the front.
        QVERIFY(postMail(backend, {u"--all"_s, u"--title"_s, u"Maintenance"_s, u"--category"_s, u"system"_s}));
        app.root->onApplicationStateChanged(Qt::ApplicationActive);
        // Leaving the front in between makes the next call a real return to it, whatever state the
        // app began in.
        app.root->onApplicationStateChanged(Qt::ApplicationInactive);
        app.root->onApplicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(mailbox->messages().size(), 3);
        // This pull has to be over before the wire is held below, so that the one held request
        // belongs to the pull started there.
        QTRY_VERIFY(!mailbox->isPulling());
        QCOMPARE(mailbox->messages().constFirst().title, std::optional<QString>(u"Maintenance"_s));
        QTRY_VERIFY(app.stored(MailLocalStore::blobKey(backend.account.id)).has_value());

        // Signing out while a pull waits on the wire: its mails are not added to the guest.
        QVERIFY(postMail(backend, {u"--to"_s, backend.account.email, u"--title"_s, u"Held"_s}));
        proxy.holdWhen([](const QByteArray &line) { return line.startsWith("GET /api/system-mails"); });
        auto pulling = start(mailbox->pullRemote());
        // Signing out before the request is on the wire would test a different order of events.
        QTRY_COMPARE(proxy.heldCount(), 1);
        app.signOut();
        proxy.releaseAll();
        QTRY_VERIFY(pulling.done());
        // The owner changed during the pull, so its answer counts for nobody: nothing added,
        // nothing shown, nothing stored under the guest's key.
        QCOMPARE(pulling.value(), 0);
        QCOMPARE(mailbox->owner(), kGuestOwnerId.toString());
        QVERIFY(mailbox->messages().isEmpty());
        QVERIFY(!app.stored(MailLocalStore::blobKey(kGuestOwnerId.toString())));
    }

    void unsupportedServersAreAskedOncePerSource_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("501") << 501;
    }

    void unsupportedServersAreAskedOncePerSource()
    {
        QFETCH(int, status);
        LoopbackHttpFake fake([status](const FakeRequest &) {
            return FakeResponse{status, R"({"code":0,"message":"no","data":{}})"};
        });
        LoneMailbox lone(fake.baseUrl());
        QCOMPARE(await(lone.mailbox.pullRemote()), 0);
        QCOMPARE(await(lone.mailbox.pullRemote()), 0);
        // Two pulls, one request: the source remembers that the server lacks the endpoint. A new
        // source has no such memory, which makes the second request below.
        QCOMPARE(fake.requests().size(), 1);
        QCOMPARE(fake.requests().constFirst().method, QByteArray("GET"));
        QCOMPARE(fake.requests().constFirst().target, QByteArray("/api/system-mails"));
        lone.newSource();
        QCOMPARE(await(lone.mailbox.pullRemote()), 0);
        QCOMPARE(fake.requests().size(), 2);
    }

    void failuresAreRetriedAndAnswersReadLeniently()
    {
        // The handler holds this by reference, so changing it later changes the answers of the
        // running fake.
        int status = 500;
        LoopbackHttpFake fake([&status](const FakeRequest &) {
            if (status != 200)
                return FakeResponse{status, R"({"code":500,"message":"boom","data":{}})"};
            // "items" wins over "mails"; the out-of-range time and the unreadable element are skipped.
            return FakeResponse{200, R"({"mails":[{"id":"ignored","createdAt":0,"title":"no"}],"items":[)"
                                     R"({"id":"a","createdAt":"2026-03-01T08:00:00Z","title":"A"},)"
                                     R"({"id":"b","createdAt":9000000000000000,"title":"B"},)"
                                     R"({"id":"c","publishedAt":"2026-03-02T08:00:00Z","content":"C","read_at":)"
                                     R"("2026-03-02T09:00:00Z"},"junk"]})"};
        });
        LoneMailbox lone(fake.baseUrl());
        QCOMPARE(await(lone.mailbox.pullRemote()), 0);
        QCOMPARE(await(lone.mailbox.pullRemote()), 0);
        // Unlike a 404 or 501, a 500 is not remembered, and each pull asks again.
        QCOMPARE(fake.requests().size(), 2);
        status = 200;
        QCOMPARE(await(lone.mailbox.pullRemote()), 2);
        // Of four elements, a and c are kept. The mail c is a day newer, so it comes first, and it
        // has content but no title, hence the empty string. Its read time leaves a as the single
        // unread mail.
        QCOMPARE(titlesOf(lone.mailbox.messages()), (QStringList{QString(), u"A"_s}));
        QCOMPARE(lone.mailbox.unreadCount(), 1);

        // Only "mails": it is used.
        QCOMPARE(PocketBaseSystemMailSource::parseSystemMails(
                     json::parse(QByteArrayView(R"({"items":null,"mails":[{"id":"m","createdAt":0,"title":"t"}]})")))
                     .size(),
                 1);

        // Nobody listening: the pull fails, answers 0, and the next one asks again.
        QTcpServer closed;
        // Port 0 lets the system choose a free port; once the server is closed, nothing listens
        // there.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        LoneMailbox dropped(u"http://127.0.0.1:%1"_s.arg(port));
        QCOMPARE(await(dropped.mailbox.pullRemote()), 0);
        QVERIFY(!dropped.mailbox.isPulling());
        auto *source = static_cast<PocketBaseSystemMailSource *>(dropped.mailbox.source());
        QVERIFY(!source->isUnsupported());
    }

    void theGuestAndAMailboxWithoutSourceSendNothing()
    {
        LoopbackHttpFake fake([](const FakeRequest &) { return FakeResponse{200, R"({"items":[]})"}; });
        LoneMailbox lone(fake.baseUrl());
        await(lone.mailbox.switchOwner(MailboxController::kGuestOwner.toString()));
        QCOMPARE(await(lone.mailbox.pullRemote()), 0);
        await(lone.mailbox.switchOwner(u"u1"_s));
        lone.mailbox.setSource(nullptr);
        QCOMPARE(await(lone.mailbox.pullRemote()), 0);
        // The fake would answer an empty list, so a result of 0 alone would prove nothing; the
        // absence of requests does.
        QVERIFY(fake.requests().isEmpty());
    }
};

VELLORA_TEST_MAIN(SystemMailTest)
#include "system_mail_test.moc"
