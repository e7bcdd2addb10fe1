/*
 * Checks the mailbox controller: which mails it takes in, how changes in memory reach the
 * preferences, and what happens when saves, loads and pulls overlap. switchOwner() loads the
 * mailbox of one owner, stored as a single text value; notices, read marks and deletions change
 * memory and are then saved, and pullRemote() adds mails from a server source. To test overlaps, a
 * read, a write or a pull is held, something else runs meanwhile, and the held step is then let
 * go. The stored text is read directly, past the controller, to see what was really saved.
 */
#include "application/state/mailbox_controller.h"
#include "core/json.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/scripted_preferences_store.h"
#include "support/test_main.h"

#include <QCoroFuture>

#include <QPromise>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace vellora;
using namespace Qt::StringLiterals;

namespace {

// Only id, time and title are set; the other fields keep their defaults.
MailMessage serverMail(const QString &id, const DateTime &at)
{
    MailMessage mail;
    mail.id = id;
    mail.createdAt = at;
    mail.title = u"Notice "_s + id;
    return mail;
}

// A server source whose answers the test gives, and can hold until it says so.
class FakeMailSource final : public SystemMailRemoteSource
{
public:
    // Counts the call before waiting, so a test can wait for pulls to rise and know that the pull
    // is under way. fail and answer are read only after the release and may be changed until then.
    QCoro::Task<SystemMailPull> pull() override
    {
        ++pulls;
        if (hold) {
            // There is room for one promise, so only one pull may be held at a time.
            m_release = std::make_shared<QPromise<void>>();
            m_release->start();
            // Taken into the coroutine's own frame, because release() empties m_release.
            QFuture<void> released = m_release->future();
            co_await released;
        }
        if (fail)
            throw StateError(u"no connection"_s);
        co_return answer;
    }
    void release()
    {
        // Empties the member before finishing the promise, so a second call finds nothing and does
        // nothing. The temporary keeps the promise alive until finish() returns.
        if (m_release)
            std::exchange(m_release, nullptr)->finish();
    }

    SystemMailPull answer;
    bool hold = false;
    bool fail = false;
    int pulls = 0;

private:
    std::shared_ptr<QPromise<void>> m_release;
};

// Gives a task without a result a value to hand to start(). The task is taken by value so that
// this coroutine's frame owns it until it ends.
QCoro::Task<bool> done(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}

// Empty when nothing is stored for the owner. A stored value that is not text makes std::get
// throw.
QString storedText(MemoryPreferencesStore &preferences, const QString &owner)
{
    const std::optional<PrefValue> value = preferences.value(MailLocalStore::blobKey(owner));
    return value ? std::get<QString>(*value) : QString();
}

QStringList idsOf(const QList<MailMessage> &mails)
{
    QStringList ids;
    for (const MailMessage &mail : mails)
        ids.append(mail.id);
    return ids;
}

} // namespace

class MailboxControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savesLandInOrder()
    {
        MemoryPreferencesStore preferences;
        test::FakeClock clock;
        MailboxController mailbox(preferences, clock);
        test::await(mailbox.switchOwner(u"u1"_s));
        test::await(mailbox.receive(SystemMailTemplate::accountSignedIn, {{u"account"_s, u"Ann"_s}}, u"u1"_s));
        QCOMPARE(mailbox.unreadCount(), 1);

        // From here each write stays pending until completeWrite(), which lets the test stop
        // between the two saves.
        preferences.setCompletion(MemoryPreferencesStore::Completion::Manual);
        QSignalSpy changes(&mailbox, &MailboxController::changed);
        // Marks the notice read and then unread again, so the unread count is back at 1 while the
        // two saved texts differ by readAt.
        auto first = test::start(done(mailbox.markRead(u"local:accountSignedIn:u1"_s)));
        auto second = test::start(done(mailbox.markRead(u"local:accountSignedIn:u1"_s, false)));
        // Both changes are in memory and announced at once; the second save waits for the first.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(mailbox.unreadCount(), 1);
        QCOMPARE(preferences.pendingWriteCount(), 1);
        // The store already shows the text of a pending write; what is held back is only the word
        // that it is complete.
        QVERIFY(storedText(preferences, u"u1"_s).contains(u"readAt"_s));
        preferences.completeWrite();
        QTRY_VERIFY(first.done());
        // The second write is issued once the first save has resumed in the event loop, so it has
        // to be waited for. Its text has no readAt, so the later change is the one that stays.
        QTRY_COMPARE(preferences.pendingWriteCount(), 1);
        QVERIFY(!storedText(preferences, u"u1"_s).contains(u"readAt"_s));
        preferences.completeWrite();
        QTRY_VERIFY(second.done());
    }

    void aChangeThatChangesNothingNeitherNotifiesNorSaves()
    {
        MemoryPreferencesStore preferences;
        test::FakeClock clock;
        MailboxController mailbox(preferences, clock);
        test::await(mailbox.switchOwner(u"u1"_s));
        // Leaves out whatever the owner switch may have written, so the log shows only the four
        // calls below.
        preferences.clearWriteLog();
        QSignalSpy changes(&mailbox, &MailboxController::changed);
        QCOMPARE(test::await(mailbox.clearRead()), 0);
        QCOMPARE(test::await(mailbox.deleteMails({u"none"_s})), 0);
        test::await(mailbox.markAllRead());
        test::await(mailbox.markRead(u"none"_s));
        QCOMPARE(changes.size(), 0);
        QVERIFY(preferences.writeLog().isEmpty());
    }

    // The notice's id is made of the template and the owner, as in "local:accountSignedIn:u1", so
    // a second notice for the account is a duplicate and is refused.
    void theSignInNoticeComesOncePerAccount()
    {
        MemoryPreferencesStore preferences;
        test::FakeClock clock;
        MailboxController mailbox(preferences, clock);
        test::await(mailbox.switchOwner(u"u1"_s));
        const QMap<QString, QString> params{{u"account"_s, u"ann@example.com"_s}};
        QVERIFY(test::await(mailbox.receive(SystemMailTemplate::accountSignedIn, params, u"u1"_s)));
        QVERIFY(!test::await(mailbox.receive(SystemMailTemplate::accountSignedIn, params, u"u1"_s)));
        const MailMessage notice = mailbox.messages().constFirst();
        QCOMPARE(notice.category, MailCategory::account);
        QCOMPARE(notice.createdAt, clock.now());
        QCOMPARE(notice.params, params);
        QCOMPARE(test::await(mailbox.deleteMails({notice.id})), 1);
        // Deleting leaves a tombstone for the id: the mailbox is empty, yet the same notice is
        // still refused.
        QVERIFY(!test::await(mailbox.receive(SystemMailTemplate::accountSignedIn, params, u"u1"_s)));
        QVERIFY(mailbox.messages().isEmpty());

        // Another owner has a mailbox of its own; coming back finds the tombstone stored.
        test::await(mailbox.switchOwner(u"u2"_s));
        QVERIFY(test::await(mailbox.receive(SystemMailTemplate::accountSignedIn, params, u"u2"_s)));
        test::await(mailbox.switchOwner(u"u1"_s));
        QVERIFY(mailbox.messages().isEmpty());
        // The tombstone has been through a save and a load by now, so it holds beyond the life of
        // the list in memory.
        QVERIFY(!test::await(mailbox.receive(SystemMailTemplate::accountSignedIn, params, u"u1"_s)));
    }

    void aFullMailboxTakesANoticeButReportsNoGrowth()
    {
        MemoryPreferencesStore preferences;
        test::FakeClock clock;
        MailboxController mailbox(preferences, clock);
        test::await(mailbox.switchOwner(u"u1"_s));
        QList<MailMessage> mails;
        // The mails are dated from a day ago, one second apart, so the notice received now is
        // newer than all 200.
        for (int i = 0; i < 200; ++i)
            mails.append(serverMail(u"s%1"_s.arg(i), clock.now().addDays(-1).addSeconds(i)));
        auto source = std::make_shared<FakeMailSource>();
        source->answer.mails = mails;
        mailbox.setSource(source);
        QCOMPARE(test::await(mailbox.pullRemote()), 200);
        // The answer tells whether the mailbox grew, not whether the notice was taken. The notice
        // is in, but the size stays at 200 because an older mail made way.
        QVERIFY(!test::await(mailbox.receive(SystemMailTemplate::accountSignedIn, {}, u"u1"_s)));
        QCOMPARE(mailbox.messages().size(), 200);
        QCOMPARE(mailbox.messages().constFirst().id, u"local:accountSignedIn:u1"_s);
    }

    void anOwnerSwitchShowsEmptyAtOnceAndOnlyTheLatestLoadApplies()
    {
        MemoryPreferencesStore memory;
        test::ScriptedPreferencesStore preferences(memory);
        // Makes reads finish later than the call, so the state between the switch and the end of
        // the load can be seen.
        preferences.setReadsYield(true);
        test::FakeClock clock;
        {
            // Works on the inner store directly, so the scripted reads play no part in the
            // preparation.
            MailboxController seeding(memory, clock);
            test::await(seeding.switchOwner(u"a"_s));
            test::await(seeding.receive(SystemMailTemplate::accountSignedIn, {}, u"a"_s));
        }
        MailboxController mailbox(preferences, clock);
        // Only the first load of "a" is held: it read the mailbox as it was then.
        preferences.holdReads([first = true](const QString &key) mutable {
            // The key is compared first, so reads of other keys do not use up the flag. The first
            // read of "a" answers true and is held; later ones answer false and pass.
            return key == MailLocalStore::blobKey(u"a"_s) && std::exchange(first, false);
        });
        auto firstLoad = test::start(done(mailbox.switchOwner(u"a"_s)));
        QTRY_COMPARE(preferences.heldReadCount(), 1);
        {
            // A second controller adds "later" to the stored mailbox of "a" while the first load
            // is held, so the held read is out of date by one mail.
            MailboxController other(memory, clock);
            test::await(other.switchOwner(u"a"_s));
            auto source = std::make_shared<FakeMailSource>();
            source->answer.mails = {serverMail(u"later"_s, clock.now())};
            other.setSource(source);
            QCOMPARE(test::await(other.pullRemote()), 1);
        }
        test::await(mailbox.switchOwner(u"b"_s));

        // Back to "a": empty at once, then the stored mailbox.
        QSignalSpy changes(&mailbox, &MailboxController::changed);
        auto secondLoad = test::start(done(mailbox.switchOwner(u"a"_s)));
        // The switch announces the empty mailbox before the load has finished.
        QCOMPARE(changes.size(), 1);
        QVERIFY(mailbox.messages().isEmpty());
        QVERIFY(!mailbox.isLoaded());
        QTRY_VERIFY(secondLoad.done());
        QCOMPARE(idsOf(mailbox.messages()), (QStringList{u"local:accountSignedIn:a"_s, u"later"_s}));
        // Makes an outdated load easy to spot: if it were applied, there would be one unread mail
        // instead of two read ones.
        test::await(mailbox.markAllRead());

        // The first load lands last and changes nothing.
        preferences.releaseReads();
        QTRY_VERIFY(firstLoad.done());
        QCOMPARE(mailbox.messages().size(), 2);
        QCOMPARE(mailbox.unreadCount(), 0);
    }

    void pullsOnlyForAnAccountWithASourceOneAtATime()
    {
        MemoryPreferencesStore preferences;
        test::FakeClock clock;
        MailboxController mailbox(preferences, clock);
        auto source = std::make_shared<FakeMailSource>();
        source->answer.mails = {serverMail(u"s1"_s, clock.now())};

        // The guest, or no source: nothing is asked.
        mailbox.setSource(source);
        // No owner has been set yet, so this is the guest, who has no server mailbox even with a
        // source in place.
        QCOMPARE(test::await(mailbox.pullRemote()), 0);
        mailbox.setSource(nullptr);
        test::await(mailbox.switchOwner(u"u1"_s));
        QCOMPARE(test::await(mailbox.pullRemote()), 0);
        QCOMPARE(source->pulls, 0);

        mailbox.setSource(source);
        source->hold = true;
        auto first = test::start(mailbox.pullRemote());
        QTRY_COMPARE(source->pulls, 1);
        QVERIFY(mailbox.isPulling());
        // While one pull is waiting, a second answers 0 at once and does not reach the source.
        QCOMPARE(test::await(mailbox.pullRemote()), 0);
        QCOMPARE(source->pulls, 1);
        source->release();
        QTRY_VERIFY(first.done());
        QCOMPARE(first.value(), 1);
        QVERIFY(!mailbox.isPulling());

        // A second pull of the same mails adds nothing; a failed one answers 0 and the next asks again.
        source->hold = false;
        // The mail "s1" is already known by its id, so it is not added again.
        QCOMPARE(test::await(mailbox.pullRemote()), 0);
        source->fail = true;
        QCOMPARE(test::await(mailbox.pullRemote()), 0);
        // Three pulls reached the source: the held one, the repeated one and the failed one. The
        // failure was turned into 0 and also ended the pulling state, so the next pull is not
        // blocked.
        QCOMPARE(source->pulls, 3);
        QVERIFY(!mailbox.isPulling());
    }

    // A stored mailbox the controller could not read stays as it is: the change lives in memory
    // only, and saving it is refused (and logged) rather than written over the stored mails.
    void aMailboxItCouldNotReadIsNotSavedOver_data()
    {
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<QString>("stored");
        // How many mails the controller can show after the load. In the last row mail "a" is
        // readable and "b" is not, so 1 is shown.
        QTest::addColumn<int>("shown");
        const QString whole = uR"({"messages":[{"id":"a","createdAt":"2026-03-01T08:00:00Z","title":"A"}]})"_s;
        QTest::newRow("the read fails") << true << whole << 0;
        QTest::newRow("not JSON, and no room to keep it aside") << false << u"{not json"_s << 0;
        QTest::newRow("a mail unreadable, and no room to keep it aside")
            << false
            << uR"({"messages":[{"id":"a","createdAt":"2026-03-01T08:00:00Z","title":"A"},)"
               uR"({"id":"b","createdAt":8640000000000001,"title":"B"}]})"_s
            << 1;
    }
    void aMailboxItCouldNotReadIsNotSavedOver()
    {
        QFETCH(bool, readFails);
        QFETCH(QString, stored);
        QFETCH(int, shown);
        const QString key = MailLocalStore::blobKey(u"u1"_s);
        MemoryPreferencesStore memory({{key, stored}});
        test::ScriptedPreferencesStore preferences(memory);
        if (readFails)
            preferences.failReadsOf([key](const QString &read) { return read == key; });
        // Copies of an unreadable value are kept under the mailbox key plus ".unreadable." and
        // more text. Refusing those writes leaves no copy, so the stored original is the only one.
        preferences.failWritesOf([key](const QString &written) { return written.startsWith(key + u".unreadable."_s); });
        test::FakeClock clock;
        MailboxController mailbox(preferences, clock);
        test::await(mailbox.switchOwner(u"u1"_s));
        // A mailbox that could not be read still counts as loaded, and it can be changed in
        // memory.
        QVERIFY(mailbox.isLoaded());
        QCOMPARE(mailbox.messages().size(), shown);

        // Each refused save logs one warning, so the expectation is set again before the second
        // change.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^邮箱保存失败："_s));
        QVERIFY(test::await(mailbox.receive(SystemMailTemplate::accountSignedIn, {}, u"u1"_s)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^邮箱保存失败："_s));
        test::await(mailbox.markAllRead());
        QCOMPARE(mailbox.messages().size(), shown + 1);
        // Both changes were refused, so the stored text is the same as at the start, and the next
        // line shows that no other key was written.
        QCOMPARE(storedText(memory, u"u1"_s), stored);
        QCOMPARE(memory.values().size(), 1);

        // Once the value can be read (or kept aside), the owner's next load lets changes be saved.
        preferences.failReadsOf({});
        preferences.failWritesOf({});
        // Going by way of "u2" makes "u1" load afresh. The change that lived only in memory is
        // gone by then, so receive() takes the notice again.
        test::await(mailbox.switchOwner(u"u2"_s));
        test::await(mailbox.switchOwner(u"u1"_s));
        QVERIFY(test::await(mailbox.receive(SystemMailTemplate::accountSignedIn, {}, u"u1"_s)));
        QVERIFY(storedText(memory, u"u1"_s).contains(u"local:accountSignedIn:u1"_s));
        // An unreadable value is now kept aside, so there are two keys: the copy and the new
        // mailbox. When only the read had failed, the value was whole and needed no copy.
        if (!readFails)
            QCOMPARE(memory.values().size(), 2);
    }

    // The pulled mail was asked for on behalf of "u1", so it must not end up with "u2", who is
    // current when the answer comes.
    void anOwnerSwitchDropsAPullStillWaiting()
    {
        MemoryPreferencesStore preferences;
        test::FakeClock clock;
        MailboxController mailbox(preferences, clock);
        test::await(mailbox.switchOwner(u"u1"_s));
        auto source = std::make_shared<FakeMailSource>();
        source->answer.mails = {serverMail(u"s1"_s, clock.now())};
        source->hold = true;
        mailbox.setSource(source);
        auto pulling = test::start(mailbox.pullRemote());
        QTRY_COMPARE(source->pulls, 1);
        test::await(mailbox.switchOwner(u"u2"_s));
        source->release();
        QTRY_VERIFY(pulling.done());
        // The dropped pull reports 0 new mails, although the source did answer with one.
        QCOMPARE(pulling.value(), 0);
        QVERIFY(mailbox.messages().isEmpty());
        // Neither owner gets a stored mailbox: the answer is dropped, not saved for "u1" in the
        // background.
        QVERIFY(!preferences.value(MailLocalStore::blobKey(u"u2"_s)));
        QVERIFY(!preferences.value(MailLocalStore::blobKey(u"u1"_s)));
    }
};

// The .moc file is included below because the Q_OBJECT class is defined in a .cpp file, where its
// generated code needs to see the class.
VELLORA_TEST_MAIN_CORE(MailboxControllerTest)
#include "mailbox_controller_test.moc"
