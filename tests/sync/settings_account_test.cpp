// The account state of SettingsController against the real vellora-server on loopback: the
// operations, what they leave in the state, the busy flags, the region rules and the sign-in check
// at load.
#include "sync_fixture.h"

#include "application/state/settings_controller.h"
#include "data/account/pocketbase_auth_service.h"
#include "data/preferences/memory_preferences_store.h"
#include "data/remote/pb_auth_storage.h"
#include "support/coro.h"
#include "support/fake_url_opener.h"
#include "support/test_main.h"

#include <QCoroFuture>

#include <QSignalSpy>

using namespace vellora;
using namespace vellora::test;

namespace {

const QString kNewPassword = QStringLiteral("a brand new one 2");

// A secret store held in a plain hash. Its coroutines have nothing to wait for, so each one has
// finished by the time it hands back its task, and a test can look at the hash directly.
class MapSecretStore final : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> readSecret(QString name) override
    {
        // A name that was never written gives no value, while a stored empty string would still
        // come back as a value; the two cases stay apart.
        co_return secrets.contains(name) ? std::optional<QString>(secrets.value(name)) : std::nullopt;
    }
    QCoro::Task<void> writeSecret(QString name, QString secret) override
    {
        secrets.insert(name, secret);
        co_return;
    }
    QCoro::Task<void> removeSecret(QString name) override
    {
        secrets.remove(name);
        co_return;
    }

    QHash<QString, QString> secrets;
};

// An address where nothing listens.
QString deadAddress()
{
    // Port 0 lets the system pick a free port. The number is read while the server still listens,
    // and the server's destructor closes the port on return, which leaves an address that refuses
    // connections.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}

// How an operation failed: the AppError code, "state: <text>", or empty for success.
QString failureOf(QCoro::Task<void> task)
{
    // Handlers are tried from top to bottom, so the std::exception one has to stay last: placed
    // earlier, it would take over the named types that derive from it and their code or text would
    // be lost from the result.
    try {
        await(std::move(task));
        return {};
    } catch (const AppError &error) {
        return appErrorCodeName(error.code());
    } catch (const PocketBaseEmailNotVerifiedException &) {
        return QStringLiteral("not verified");
    } catch (const StateError &error) {
        return QStringLiteral("state: ") + error.text();
    } catch (const std::exception &error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
}

// Lets an operation that returns a value go where a Task<void> is expected, such as failureOf()
// and the operation list below. The task is moved into the frame, and an exception passes through
// the co_await unchanged.
template<typename T>
QCoro::Task<void> dropResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// One installation: its preferences, its stored sessions and a controller over them.
struct Installation
{
    // The declaration order matters: the storage is built over the two stores and the clients over
    // the storage. The controller comes after all of them and is therefore destroyed first, while
    // the stores, clients and browser it points to still exist.
    MemoryPreferencesStore prefs;
    MapSecretStore secrets;
    std::shared_ptr<PbAuthStorage> storage = std::make_shared<PbAuthStorage>(prefs, secrets);
    // The installation's own clients, as the root's registry hands them out.
    BackendClients backends{storage, SystemClock::instance()};
    FakeUrlOpener browser;
    // With en-US and no storefront a fresh installation starts in the international region. A test
    // that needs another region changes these members before load().
    QStringList languages{QStringLiteral("en-US")};
    std::optional<QString> storefront;
    std::unique_ptr<SettingsController> controller;
    // syncAuthenticating as each notification saw it.
    QList<bool> authenticatingSeen;
    QList<bool> renamingSeen;
    QList<bool> deletingSeen;

    // Builds the controller, hands it its services and returns once the stored settings are
    // loaded. Sessions and preferences have to be written before this call to be found. The
    // returned reference belongs to this object and ends with it, or with another load().
    SettingsController &load(const SyncBackendAddresses &addresses, bool checkSignIn = false,
                             std::shared_ptr<WeChatSignInService> weChat = {})
    {
        controller = std::make_unique<SettingsController>(&prefs, SystemClock::instance());
        SettingsAccountServices services;
        services.backends = &backends;
        services.addresses = addresses;
        services.browser = &browser;
        services.weChat = std::move(weChat);
        services.google = {QStringLiteral("client"), QStringLiteral("http://127.0.0.1:1/auth"),
                           QStringLiteral("http://127.0.0.1:1/token")};
        // This callback and the storefront one read the members when they are called, so they
        // report what the test set last.
        services.preferredLanguages = [this]() -> QCoro::Task<QStringList> { co_return languages; };
        services.storefrontCountry = [this] { return storefront; };
        services.checkSignInAtLoad = checkSignIn;
        controller->setAccountServices(std::move(services));
        // Connected before the load is awaited, so notifications from the load are recorded too.
        // Each notification appends one value to all three lists, whichever property it was about,
        // which is why changesOf() folds the repeats.
        QObject::connect(controller.get(), &SettingsController::changed, controller.get(), [this] {
            authenticatingSeen.append(controller->syncAuthenticating());
            renamingSeen.append(controller->updatingSyncUserName());
            deletingSeen.append(controller->deletingAccount());
        });
        // Wraps the future in a task, because await() takes tasks. The future is a parameter of
        // the lambda and not a capture, so the coroutine frame holds its own copy.
        await([](QFuture<void> loaded) -> QCoro::Task<void> { co_await loaded; }(controller->loaded()));
        return *controller;
    }

    // The flag's changes as notifications saw them, repeats folded.
    static QList<bool> changesOf(const QList<bool> &seen)
    {
        // For example, false, false, true, true, false becomes false, true, false. An empty list
        // stays empty.
        QList<bool> changes;
        for (const bool value : seen) {
            if (changes.isEmpty() || changes.back() != value)
                changes.append(value);
        }
        return changes;
    }

    // Writes a session under the key derived from the server address, the same key the clients
    // look up. Two addresses therefore hold two independent sessions in one installation.
    void storeSession(const QString &address, const QString &text)
    {
        await(storage->write(PocketBaseClient::authStorageKeyForUrl(address), text));
    }

    // Gives no value both for a missing key and for one that holds another type; the boolean
    // settings.accountRegionChosen would read as missing here and is compared through
    // prefs.value() instead.
    std::optional<QString> text(const QString &key) const
    {
        const auto value = prefs.value(key);
        return value && std::holds_alternative<QString>(*value) ? std::optional(std::get<QString>(*value))
                                                                : std::nullopt;
    }
};

// The stored form of a session: the token beside a model with the user's id and e-mail. Writing it
// by hand lets a test start signed in without going through a sign-in first.
QString sessionText(const Account &account)
{
    return QString::fromStdString(
        Json{{"token", json::toStd(account.token)},
             {"model", {{"id", json::toStd(account.id)}, {"email", json::toStd(account.email)}}}}
            .dump());
}

} // namespace

// QTest stores the columns of regionAtLoad_data() in QVariants, which need this type registered.
Q_DECLARE_METATYPE(std::optional<QString>)

class SettingsAccountTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<Api> m_api;

    // Both regions point to the same server, so a test that uses this gets answers whichever
    // region the controller settles on.
    SyncBackendAddresses server() const { return {m_server->baseUrl(), m_server->baseUrl()}; }
    QString data() const { return m_server->dataDir(); }

private Q_SLOTS:
    void initTestCase()
    {
        // One server serves all tests of the class and keeps their accounts, so tests create their
        // own accounts under fresh addresses and do not count on an empty database.
        m_server = std::make_unique<ServerProcess>();
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        m_api = std::make_unique<Api>(m_server->baseUrl());
    }

    void cleanupTestCase() { m_server.reset(); }

    // Walks one account through a refused sign-in, a sign-in, renames, an unlink and a sign-out.
    // The steps build on each other, and the recorded flag lists keep growing from one check to
    // the next.
    void passwordAccountOperations()
    {
        const Account account = createAccount(*m_api, data());
        Installation device;
        SettingsController &settings = device.load(server());
        QVERIFY(settings.syncConfigured());
        QVERIFY(settings.usesPasswordAuth());
        QVERIFY(!settings.showsAppleSignIn());

        // A refusal clears the busy flag again and changes nothing else.
        QCOMPARE(failureOf(settings.signInWithPassword(account.email, QStringLiteral("wrong password"))),
                 QStringLiteral("authBadCredentials"));
        // One attempt is one true between two falses. The successful sign-in below adds a second
        // pair to the same list, which is why the later check expects false, true, false, true,
        // false.
        QCOMPARE(Installation::changesOf(device.authenticatingSeen), (QList<bool>{false, true, false}));
        QVERIFY(!settings.syncUserId());

        // The leading blank must not reach the server as part of the address: the sign-in succeeds
        // and the state then holds the address without it.
        await(settings.signInWithPassword(QStringLiteral(" ") + account.email, kPassword));
        QCOMPARE(settings.syncUserId(), account.id);
        QCOMPARE(settings.syncUserEmail(), account.email);
        // The name is an empty string and not a missing value, since an optional without a value
        // never equals a string.
        QCOMPARE(settings.syncUserName(), QString());
        // A password account has only the fourth flag set. The offline case in signInCheckAtLoad()
        // expects the same pattern from the stored record.
        QCOMPARE(settings.authProviders(), (SyncAuthProviders{false, false, false, true, false, false, false}));
        QVERIFY(!settings.syncAuthenticating());
        QCOMPARE(Installation::changesOf(device.authenticatingSeen), (QList<bool>{false, true, false, true, false}));
        // Signing in also pins the region: both the region and the chosen flag are written,
        // although no step here has picked a region.
        QVERIFY(device.prefs.value(QStringLiteral("settings.accountRegion"))
                == PrefValue(QStringLiteral("international")));
        QVERIFY(device.prefs.value(QStringLiteral("settings.accountRegionChosen")) == PrefValue(true));
        const QString sessionKey = PocketBaseClient::authStorageKeyForUrl(m_server->baseUrl());
        QVERIFY(device.text(sessionKey));

        // Signed in, the region stays and nobody hears of it.
        QSignalSpy changes(&settings, &SettingsController::changed);
        settings.setAccountRegion(AccountRegion::china);
        QCOMPARE(settings.accountRegion(), AccountRegion::international);
        QCOMPARE(changes.count(), 0);

        // A second rename while one runs returns at once; the flag covers the first.
        QCoro::Task<void> renaming = settings.updateSyncUserName(QStringLiteral("  Ada  "));
        // The task runs from the call itself up to its first wait, so the flag is already up
        // before anything is awaited.
        QVERIFY(settings.updatingSyncUserName());
        // This call finishes without sending its name. The result below is "Ada", trimmed from "
        // Ada  ", and not "Grace".
        await(settings.updateSyncUserName(QStringLiteral("Grace")));
        await(std::move(renaming));
        QCOMPARE(settings.syncUserName(), QStringLiteral("Ada"));
        QVERIFY(!settings.updatingSyncUserName());
        // One character over the limit of 32. The refused name still raises the flag and lowers it
        // again, so the list below shows two raises: one for "Ada", none for "Grace", one for this
        // name.
        QCOMPARE(failureOf(settings.updateSyncUserName(QString(33, u'x'))), QStringLiteral("authNameTooLong"));
        QCOMPARE(Installation::changesOf(device.renamingSeen), (QList<bool>{false, true, false, true, false}));

        // Nothing to unlink, and the last way in cannot go: the answered flags replace the state.
        await(settings.unlinkApple());
        QVERIFY(settings.hasOwnEmail());

        await(settings.signOutSync());
        QVERIFY(!settings.syncUserId());
        QVERIFY(!settings.syncUserEmail());
        QCOMPARE(settings.authProviders(), SyncAuthProviders{});
        QVERIFY(!device.text(sessionKey));
        // The state is signed out now, so operations that need a user fail with their own code.
        // The error has to arrive through the task, as it does for a server's refusal.
        QCOMPARE(failureOf(settings.updateSyncUserName(QStringLiteral("x"))), QStringLiteral("notLoggedIn"));
        QCOMPARE(failureOf(settings.deleteAccount()), QStringLiteral("notLoggedIn"));
    }

    // Follows one account from registration to deletion. Each stage needs the one before it: the
    // code confirms the registration, the reset sets a password that works, and the deletion needs
    // the session the reset opened.
    void registrationCodeResetAndDeletion()
    {
        Installation device;
        SettingsController &settings = device.load(server());
        const QString email = uniqueEmail(QStringLiteral("controller"));

        // Registration returns the id of the code request and does not sign in. The id has to be
        // kept, because the confirmation needs it together with the mailed code.
        const QString otpId = await(settings.registerWithPassword(email, QStringLiteral("Ada"), kPassword));
        QVERIFY(!settings.syncUserId());
        // The password is right, but the address is unconfirmed. That arrives as an exception type
        // of its own and not as an AppError, so a caller can tell it from bad credentials and go
        // on to the code step.
        QCOMPARE(failureOf(settings.signInWithPassword(email, kPassword)), QStringLiteral("not verified"));
        QVERIFY(!settings.syncAuthenticating());
        // Takes the code first and the request id second, while resetPocketBasePassword() below
        // takes the id before the code. Both are strings, so a swap would compile.
        await(settings.confirmPocketBaseEmailOtp(readCode(data(), email), otpId));
        QVERIFY(settings.syncUserId());
        QCOMPARE(settings.syncUserName(), QStringLiteral("Ada"));
        // Kept to show after the reset that the same account is signed in, not a new one with the
        // same address.
        const QString userId = *settings.syncUserId();

        // An account with an own address is not rebound: the busy flag still comes back down.
        const QString bound = uniqueEmail(QStringLiteral("controller-bound"));
        await(settings.requestBindEmail(bound));
        QCOMPARE(failureOf(settings.confirmBindEmail(readCode(data(), bound), bound, kPassword, kPassword)),
                 QStringLiteral("authServerMessage"));
        QVERIFY(!settings.syncAuthenticating());
        QCOMPARE(settings.syncUserEmail(), email);

        // The code sign-in replaced the sign-up's password; a reset sets one and signs in with it.
        await(settings.signOutSync());
        QCOMPARE(failureOf(settings.signInWithPassword(email, kPassword)), QStringLiteral("authBadCredentials"));
        const QString resetId = await(settings.requestPocketBaseEmailOtp(email));
        await(settings.resetPocketBasePassword(email, resetId, readCode(data(), email), kNewPassword, kNewPassword));
        QCOMPARE(settings.syncUserId(), userId);

        // A second deletion while the first runs returns at once.
        QCoro::Task<void> deleting = settings.deleteAccount();
        QVERIFY(settings.deletingAccount());
        // The second call ends while the first is still running, and the flag is checked again
        // afterwards: the call that had nothing to do must not lower the flag of the one that
        // works.
        await(settings.deleteAccount());
        QVERIFY(settings.deletingAccount());
        await(std::move(deleting));
        QVERIFY(!settings.deletingAccount());
        QVERIFY(!settings.syncUserId());
        QCOMPARE(Installation::changesOf(device.deletingSeen), (QList<bool>{false, true, false}));
        // A deleted account answers like a wrong password, with no separate code for an unknown
        // address.
        QCOMPARE(failureOf(settings.signInWithPassword(email, kNewPassword)), QStringLiteral("authBadCredentials"));
    }

    // Without an address for the region every operation says what is missing, and the sign-in
    // check is done at once.
    void withoutAServerAddress()
    {
        Installation device;
        SettingsController &settings = device.load({}, true);
        // Checked without waiting: with no address there is nothing to ask, so the status is ready
        // as soon as the load is.
        QVERIFY(settings.syncStatusReady());
        QVERIFY(!settings.syncConfigured());
        // The common start of the texts, to which each row adds the name of the operation. These
        // are fixed texts that do not follow the language: the device here is set to en-US.
        const QString no = QStringLiteral("state: 当前同步后端不支持");
        // Each operation is wrapped in a function so that it starts only when its turn comes in
        // the loop. An empty expectation means success, which only the sign-out has: signing out
        // while signed out is no error.
        const QList<std::pair<QString, std::function<QCoro::Task<void>()>>> operations{
            {no + QStringLiteral("密码登录。"),
             [&] { return settings.signInWithPassword(QStringLiteral("a@b"), kPassword); }},
            {no + QStringLiteral("密码注册。"),
             [&] { return dropResult(settings.registerWithPassword(QStringLiteral("a@b"), {}, kPassword)); }},
            {no + QStringLiteral("邮箱验证码。"),
             [&] { return dropResult(settings.requestPocketBaseEmailOtp(QStringLiteral("a@b"))); }},
            {no + QStringLiteral("邮箱验证码。"),
             [&] { return settings.confirmPocketBaseEmailOtp(QStringLiteral("1"), QStringLiteral("x")); }},
            {no + QStringLiteral("密码重置。"),
             [&] { return settings.resetPocketBasePassword(QStringLiteral("a@b"), {}, {}, {}, {}); }},
            {no + QStringLiteral("绑定邮箱。"), [&] { return settings.requestBindEmail(QStringLiteral("a@b")); }},
            {no + QStringLiteral("绑定邮箱。"), [&] { return settings.confirmBindEmail({}, {}, {}, {}); }},
            {no + QStringLiteral(" Apple 登录。"), [&] { return settings.signInWithApple(); }},
            {no + QStringLiteral(" Google 登录。"), [&] { return settings.signInWithGoogle(); }},
            {no + QStringLiteral(" Apple 登录。"), [&] { return settings.unlinkApple(); }},
            {no + QStringLiteral(" Google 登录。"), [&] { return settings.unlinkGoogle(); }},
            {QStringLiteral("authWechatUnavailable"), [&] { return settings.unlinkWeChat(); }},
            {QStringLiteral("authWechatUnavailable"), [&] { return settings.signInWithWeChat(); }},
            {no + QStringLiteral("邮箱验证码登录。"), [&] { return settings.requestEmailOtp(QStringLiteral("a@b")); }},
            {no + QStringLiteral("邮箱验证码登录。"), [&] { return settings.verifyEmailOtp(QStringLiteral("1")); }},
            {QStringLiteral("notLoggedIn"), [&] { return settings.updateSyncUserName(QStringLiteral("x")); }},
            {QStringLiteral("notLoggedIn"), [&] { return settings.deleteAccount(); }},
            {QString(), [&] { return settings.signOutSync(); }},
        };
        // run() is called before failureOf() enters its try block, so this works only as long as
        // the operations report errors through the task they return and do not throw from the call
        // itself.
        for (const auto &[expected, run] : operations)
            QCOMPARE(failureOf(run()), expected);
        QVERIFY(!await(settings.completeWeChatWebRedirectIfPresent()));
        // None of the refusals raised the busy flag, so the checks for a missing address come
        // before the flag is touched.
        QVERIFY(device.authenticatingSeen.indexOf(true) < 0);
        QVERIFY(device.browser.opened.isEmpty());

        // In the china region Google is not offered, and nothing opens.
        Installation china;
        // Set before load(), because the region of a fresh installation is worked out from the
        // languages at that point.
        china.languages = {QStringLiteral("zh-CN")};
        SettingsController &chinese = china.load({deadAddress(), deadAddress()});
        QCOMPARE(chinese.accountRegion(), AccountRegion::china);
        QCOMPARE(failureOf(chinese.signInWithGoogle()),
                 QStringLiteral("state: 当前设备或地区版本不支持 Google 登录。"));
        QVERIFY(china.browser.opened.isEmpty());
    }

    // Each row gives what is stored and what the device reports, then the region expected after
    // the load. "written" is the value the load must store itself; without one, the load must
    // leave the stored name alone. A lone session outranks the choice, the choice outranks the
    // device, and a Chinese language outranks the storefront.
    void regionAtLoad_data()
    {
        QTest::addColumn<std::optional<QString>>("storedRegion");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("sessions");
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<std::optional<QString>>("storefront");
        QTest::addColumn<QString>("region");
        QTest::addColumn<std::optional<QString>>("written");
        const std::optional<QString> none;
        // The columns are typed, so a plain string literal would not match an optional column;
        // this builds the exact type.
        const auto text = [](const char *value) { return std::optional<QString>(QString::fromLatin1(value)); };
        const QStringList english{QStringLiteral("en-US")};
        QTest::newRow("fresh, Chinese first")
            << none << false << "" << QStringList{"zh-Hant-TW", "en"} << none << "china" << none;
        QTest::newRow("fresh, blank entries skipped")
            << none << false << "" << QStringList{"  ", "ZH_cn"} << none << "china" << none;
        QTest::newRow("fresh, plain zh") << none << false << "" << QStringList{"zh"} << none << "china" << none;
        // The whole language part has to be zh; a tag that merely begins with those letters does
        // not count.
        QTest::newRow("fresh, zhx is not Chinese")
            << none << false << "" << QStringList{"zhx"} << none << "international" << none;
        // The storefront counts in its two-letter and three-letter forms, in either case and with
        // blanks around it.
        QTest::newRow("fresh, English, store CHN")
            << none << false << "" << english << text(" chn ") << "china" << none;
        QTest::newRow("fresh, English, store cn") << none << false << "" << english << text("cn") << "china" << none;
        QTest::newRow("fresh, English, other store")
            << none << false << "" << english << text("US") << "international" << none;
        QTest::newRow("fresh, English, no store") << none << false << "" << english << none << "international" << none;
        QTest::newRow("choice kept without sessions")
            << text("china") << true << "" << english << none << "china" << none;
        QTest::newRow("session of the other region wins")
            << text("international") << true << "china" << english << none << "china" << text("china");
        QTest::newRow("session of the chosen region")
            << text("china") << true << "china" << english << none << "china" << none;
        // With a session on each side the sessions cannot decide, so the stored choice does, even
        // though the device is set to Chinese.
        QTest::newRow("sessions for both: the choice")
            << text("international") << true << "both" << QStringList{"zh"} << none << "international" << none;
        QTest::newRow("not chosen: the session") << text("china") << false << "international" << QStringList{"zh"}
                                                 << none << "international" << text("international");
        QTest::newRow("chosen without a name: the session")
            << none << true << "china" << english << none << "china" << text("china");
        // A stored name without the chosen flag carries no weight: the region becomes china from
        // the language, while "international" stays in the preferences because nothing is written.
        QTest::newRow("not chosen, no session: the device")
            << text("international") << false << "" << QStringList{"zh"} << none << "china" << none;
    }

    void regionAtLoad()
    {
        QFETCH(std::optional<QString>, storedRegion);
        QFETCH(bool, chosen);
        QFETCH(QString, sessions);
        QFETCH(QStringList, languages);
        QFETCH(std::optional<QString>, storefront);
        QFETCH(QString, region);
        QFETCH(std::optional<QString>, written);
        // The addresses differ, so each region has a session key of its own. The trailing slash of
        // the first must survive into the backend's baseUrl, which is compared with it below.
        // Nothing is contacted, as load() runs without the sign-in check.
        const SyncBackendAddresses addresses{QStringLiteral("http://intl.example:8090/"),
                                             QStringLiteral("http://cn.example:8090")};
        Installation device;
        device.languages = languages;
        device.storefront = storefront;
        if (storedRegion)
            await(device.prefs.set(QStringLiteral("settings.accountRegion"), *storedRegion));
        if (chosen)
            await(device.prefs.set(QStringLiteral("settings.accountRegionChosen"), true));
        const QString session = QStringLiteral(R"({"token":"t","model":{"id":"u1"}})");
        if (sessions == QLatin1String("china") || sessions == QLatin1String("both"))
            device.storeSession(addresses.china, session);
        if (sessions == QLatin1String("international") || sessions == QLatin1String("both"))
            device.storeSession(addresses.international, session);
        // Drops the writes made by the setup above, so the log holds only what the load writes.
        // Without this, a row with a stored region would find its own setup in the log.
        device.prefs.clearWriteLog();

        SettingsController &settings = device.load(addresses);
        QCOMPARE(accountRegionStorageName(settings.accountRegion()), region);
        // A row that expects no write must still find the stored name as it was, or no name where
        // none was stored.
        QCOMPARE(device.text(QStringLiteral("settings.accountRegion")), written ? written : storedRegion);
        QCOMPARE(device.prefs.writeLog().contains(QStringLiteral("settings.accountRegion")), written.has_value());
        QVERIFY(!device.prefs.writeLog().contains(QStringLiteral("settings.accountRegionChosen")));
        // Without a chosen language, the language follows the region.
        QCOMPARE(settings.language(), appLanguageFromAccountRegion(settings.accountRegion()));
        QCOMPARE(settings.syncBackend().baseUrl,
                 settings.accountRegion() == AccountRegion::china ? addresses.china : addresses.international);
    }

    // Three installations with the same account meet the three outcomes of the check: accepted,
    // refused, and no answer. Only the refusal may end the session.
    void signInCheckAtLoad()
    {
        const Account account = createAccount(*m_api, data());
        const QString key = PocketBaseClient::authStorageKeyForUrl(m_server->baseUrl());

        Installation valid;
        valid.storeSession(m_server->baseUrl(), sessionText(account));
        SettingsController &signedIn = valid.load(server(), true);
        // The check goes on after loaded() has finished, so its end has to be waited for.
        QTRY_VERIFY(signedIn.syncStatusReady());
        QCOMPARE(signedIn.syncUserId(), account.id);
        QVERIFY(signedIn.hasOwnEmail());
        QVERIFY(!signedIn.lastError());

        // 401: signed out, the stored session gone, no error to show.
        Installation refused;
        Account stale = account;
        // Only the token changes; the id and e-mail in the stored record still look signed in. The
        // server's answer alone has to turn the state to signed out.
        stale.token = QStringLiteral("not-a-token");
        refused.storeSession(m_server->baseUrl(), sessionText(stale));
        SettingsController &signedOut = refused.load(server(), true);
        QTRY_VERIFY(signedOut.syncStatusReady());
        QVERIFY(!signedOut.syncUserId());
        QVERIFY(!signedOut.lastError());
        // Waited for separately, since the stored session may go a little later than the status
        // turns ready.
        QTRY_VERIFY(!refused.text(key));

        // Unreachable: still signed in from the stored record.
        const QString nowhere = deadAddress();
        Installation offline;
        offline.storeSession(nowhere, sessionText(account));
        SettingsController &kept = offline.load({nowhere, nowhere}, true);
        QTRY_VERIFY(kept.syncStatusReady());
        QCOMPARE(kept.syncUserId(), account.id);
        QCOMPARE(kept.syncUserEmail(), account.email);
        QVERIFY(!kept.lastError());
        QCOMPARE(kept.authProviders(), (SyncAuthProviders{false, false, false, true, false, false, false}));
    }

    void switchingRegionWhileSignedOut()
    {
        const Account account = createAccount(*m_api, data());
        Installation device;
        // Only the international address answers. Which of the two backends the account service
        // talks to can therefore be read from whether a sign-in works.
        SettingsController &settings = device.load({m_server->baseUrl(), deadAddress()});
        int rebuilt = 0;
        settings.setOnAccountRegionChanged([&rebuilt] { ++rebuilt; });
        QSignalSpy languages(&settings, &SettingsController::languageChanged);

        // Choosing the region that is already set must not run the callback, or the owner would
        // rebuild for nothing.
        settings.setAccountRegion(AccountRegion::international);
        QCOMPARE(rebuilt, 0);
        settings.setAccountRegion(AccountRegion::china);
        QCOMPARE(rebuilt, 1);
        QCOMPARE(settings.language(), AppLanguage::simplifiedChinese);
        QCOMPARE(languages.count(), 1);
        QVERIFY(device.prefs.value(QStringLiteral("settings.accountRegion")) == PrefValue(QStringLiteral("china")));
        QVERIFY(device.prefs.value(QStringLiteral("settings.accountRegionChosen")) == PrefValue(true));
        // The account service now talks to the china region's backend, where nothing answers.
        QCOMPARE(failureOf(settings.signInWithPassword(account.email, kPassword)), QStringLiteral("authLoginFallback"));

        // A language the user chose stays.
        settings.setLanguage(AppLanguage::english);
        // Back on the region whose server answers: the language stays English this time, and the
        // sign-in with the same password now succeeds.
        settings.setAccountRegion(AccountRegion::international);
        QCOMPARE(settings.language(), AppLanguage::english);
        await(settings.signInWithPassword(account.email, kPassword));
        QCOMPARE(settings.syncUserId(), account.id);
    }

    void providerCredentialsComeBeforeTheBusyFlag()
    {
        Installation device;
        device.languages = {QStringLiteral("zh-CN")};
        auto weChat = std::make_shared<WeChatSignInService>(
            WeChatWebConfig{QStringLiteral("wx0123"), QStringLiteral("https://open.weixin.example"),
                            QStringLiteral("https://www.example.com/wechat/callback")},
            &device.browser);
        SettingsController &settings = device.load(server(), false, weChat);
        // The browser has already been opened when the call returns, while the busy flag stays
        // down: waiting for the user in the browser does not count as authenticating.
        QCoro::Task<void> waiting = settings.signInWithWeChat();
        QCOMPARE(device.browser.opened.size(), 1);
        QVERIFY(!settings.syncAuthenticating());
        // The link is recognised as a WeChat callback, hence true, but its state belongs to no
        // attempt of this service. The waiting sign-in then ends with a failure and does not use
        // the code.
        QVERIFY(weChat->completeDesktopCallback(
            QUrl(QStringLiteral("vellora://wechat?wechat_code=c&wechat_state=foreign"))));
        QCOMPARE(failureOf(std::move(waiting)), QStringLiteral("authWechatFailed"));
        QVERIFY(device.authenticatingSeen.indexOf(true) < 0);
    }

    void rootSetters()
    {
        Installation device;
        SettingsController &settings = device.load({});
        // Created after the load, so it counts only the setters. The first error, the title, the
        // initial sync and the full sync each notify once; the repeated title and the flag that is
        // already false do not, which makes 4.
        QSignalSpy changes(&settings, &SettingsController::changed);
        settings.setLastSyncError(QStringLiteral("storageQuotaExceeded"));
        settings.setLastRejectedRecordTitle(QStringLiteral("A very long title"));
        settings.setLastRejectedRecordTitle(QStringLiteral("A very long title"));
        settings.setInitialSyncing(true);
        settings.setFullSyncing(true);
        settings.setSyncAuthenticating(false);
        QCOMPARE(changes.count(), 4);
        // Clearing the error removes the rejected title as well, with a single notification for
        // both: 5, not 6.
        settings.setLastSyncError(std::nullopt);
        QVERIFY(!settings.lastRejectedRecordTitle());
        QCOMPARE(changes.count(), 5);
    }

    void serverAddressFromTheEnvironment()
    {
        // The blanks and the trailing slash must both be gone from the result, and the one
        // variable replaces the address of both regions.
        qputenv(SyncBackendAddresses::kServerUrlVariable, " http://127.0.0.1:8090/ ");
        const SyncBackendAddresses overridden = SyncBackendAddresses::fromBuild();
        // Unset before the comparisons, because a failing QCOMPARE returns at once and would leave
        // the variable set for later code.
        qunsetenv(SyncBackendAddresses::kServerUrlVariable);
        QCOMPARE(overridden.international, QStringLiteral("http://127.0.0.1:8090"));
        QCOMPARE(overridden.china, QStringLiteral("http://127.0.0.1:8090"));
        QVERIFY(SyncBackendAddresses::fromBuild().international != overridden.international);
    }
};

VELLORA_TEST_MAIN_CORE(SettingsAccountTest)

#include "settings_account_test.moc"
