/*
 * Checks how a PocketBase sign-in is stored, read back and forgotten, from parsing the stored text
 * up to the clients handed out per server address. A session is split in two: preferences hold the
 * user record and a marker, a secret store holds the token, and a session exists when both parts
 * are found. Two fake secret stores play a keyring that is absent or that refuses, so the fallback
 * and failure paths run without a desktop service. The last test uses a real server and a child
 * process that opens the same files, so pending writes must be flushed before the child starts.
 */
#include "support/build_paths.h"
#include "sync_fixture.h"

#include "data/preferences/sqlite_preferences_store.h"
#include "data/remote/backend_clients.h"
#include "data/remote/pb_auth_storage.h"
#include "data/remote/secret_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/test_main.h"

#include <QCoroFuture>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace vellora;
using namespace vellora::test;

namespace {

// A keyring for tests: a map, or no service at all.
class FakeKeyring final : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> readSecret(QString name) override
    {
        use();
        // The explicit optional gives both branches a common type; a plain QString and
        // std::nullopt have none.
        co_return secrets.contains(name) ? std::optional<QString>(secrets.value(name)) : std::nullopt;
    }
    QCoro::Task<void> writeSecret(QString name, QString secret) override
    {
        use();
        secrets.insert(name, secret);
        co_return;
    }
    QCoro::Task<void> removeSecret(QString name) override
    {
        use();
        secrets.remove(name);
        co_return;
    }

    // Open to the tests, which seed it and look into it without passing through use(). The
    // contents stay while running is false, as a stopped service would still have its data on its
    // next start.
    QHash<QString, QString> secrets;
    bool running = true;
    int calls = 0;

private:
    // Counts the attempt before it may fail, so calls also grows when the keyring is down; an
    // unchanged counter therefore proves that the keyring was not even asked. The callers are
    // coroutines, so the exception is kept in their task and comes out where that task is awaited.
    void use()
    {
        ++calls;
        if (!running)
            throw SecretStoreUnavailable(
                QStringLiteral("org.freedesktop.secrets was not provided by any .service files"));
    }
};

// A secret store whose writes fail (a keyring that refuses), and its removals too when asked.
class RefusingSecretStore final : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> readSecret(QString) override { co_return kept; }
    QCoro::Task<void> writeSecret(QString, QString) override
    {
        throw StateError(QStringLiteral("refused"));
        // Not reached, but it makes the function a coroutine: the error then travels in the
        // returned task instead of being thrown by the call itself.
        co_return;
    }
    QCoro::Task<void> removeSecret(QString) override
    {
        if (refuseRemoval)
            throw StateError(QStringLiteral("refused"));
        co_return;
    }

    // The answer to a read of any name. Writes and removals leave it alone, so a token set here is
    // still readable after a sign-out that failed to remove it.
    std::optional<QString> kept{};
    bool refuseRemoval = false;
};

// A token as the server makes them: header, claims and signature in base64url without padding.
QString tokenWithClaims(const QByteArray &claims)
{
    // The URL alphabet uses "-" and "_" in place of "+" and "/", and the trailing "=" is dropped,
    // so a reader has to allow for both before decoding.
    const auto part = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // The last part is fixed text and not computed from the claims, which is enough for code that
    // reads the user id without checking a signature.
    return part(R"({"alg":"HS256","typ":"JWT"})") + u'.' + part(claims) + QStringLiteral(".c2lnbmF0dXJl");
}

// Nothing under the key gives std::nullopt. A value of another type than text makes std::get
// throw, so the test fails instead of taking it for a missing entry.
std::optional<QString> storedText(const MemoryPreferencesStore &prefs, const QString &key)
{
    const auto value = prefs.value(key);
    return value ? std::optional<QString>(std::get<QString>(*value)) : std::nullopt;
}

} // namespace

// The tests share the clock alone, and none of them moves it. Stores and folders are built inside
// each test, so one test's session cannot leak into another.
class PocketBaseSessionTest : public QObject
{
    Q_OBJECT

    FakeClock m_clock{DateTime::utc(2026, 3, 14, 8)};

private Q_SLOTS:
    // The token decides whether there is a session: it must be text and not empty. The model
    // decides nothing, so {"token":"t","model":"u1"} is still signed in, just without a record id.
    void parseStoredSession_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("recordId");
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("not JSON") << "{token" << false << "";
        QTest::newRow("not an object") << R"(["t"])" << false << "";
        QTest::newRow("empty token") << R"({"token":"","model":{"id":"u1"}})" << false << "";
        QTest::newRow("token not text") << R"({"token":5})" << false << "";
        QTest::newRow("token without model") << R"({"token":"t"})" << true << "";
        QTest::newRow("model null") << R"({"token":"t","model":null})" << true << "";
        QTest::newRow("model empty") << R"({"token":"t","model":{}})" << true << "";
        QTest::newRow("model not an object") << R"({"token":"t","model":"u1"})" << true << "";
        QTest::newRow("full") << R"({"token":"t","model":{"id":"u1","email":"a@b.c"}})" << true << "u1";
    }
    void parseStoredSession()
    {
        QFETCH(QString, text);
        QFETCH(bool, signedIn);
        QFETCH(QString, recordId);
        const auto session = parsePocketBaseAuthPayload(text);
        QCOMPARE(session.has_value(), signedIn);
        if (session) {
            QCOMPARE(session->token, QStringLiteral("t"));
            // A session without a record compares as an empty id, so the rows check what a caller
            // would read and not whether the record is set.
            QCOMPARE(session->record ? json::toQString((*session->record)["id"]) : QString(), recordId);
        }
        // Nothing stored at all counts as signed out, the same as an empty text.
        QVERIFY(!parsePocketBaseAuthPayload(std::nullopt));
    }

    // The id is read from the middle part of the token. {"id":"ab"} is 11 bytes, which makes 15
    // base64 characters once the padding is dropped; one "=" has to be made up for to reach a
    // multiple of four.
    void userIdInToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("userId");
        QTest::newRow("server token") << tokenWithClaims(R"({"id":"sywbhecnh46rhm0","type":"auth","exp":2524604461})")
                                      << "sywbhecnh46rhm0";
        // Claims whose base64 needs one and two "=" restored.
        QTest::newRow("padding one") << tokenWithClaims(R"({"id":"ab"})") << "ab";
        QTest::newRow("padding two") << tokenWithClaims(R"({"id":"abc"})") << "abc";
        // An id that is a JSON number is accepted and turned into its text, so 42 is read as "42".
        QTest::newRow("number id") << tokenWithClaims(R"({"id":42})") << "42";
        QTest::newRow("empty id") << tokenWithClaims(R"({"id":""})") << "";
        QTest::newRow("no id") << tokenWithClaims(R"({"type":"auth"})") << "";
        QTest::newRow("claims not JSON") << tokenWithClaims("not json") << "";
        QTest::newRow("two parts") << "a.b"
                                   << "";
        QTest::newRow("not base64") << "a.!!!.c"
                                    << "";
    }
    void userIdInToken()
    {
        QFETCH(QString, token);
        QFETCH(QString, userId);
        // value_or makes a missing id and an empty one look alike; the rows that expect "" do not
        // tell which of the two was returned.
        QCOMPARE(userIdFromAuthToken(token).value_or(QString()), userId);
    }

    // The key is a fixed prefix plus the host of the address; port and trailing slash are left
    // out. "api" has no scheme, so as a URL it is a path without a host and yields the bare
    // prefix, just like an empty address.
    void sessionKeys_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::newRow("host") << "https://api.rovanto.com"
                              << "pocketbase.auth.api.rovanto.com";
        QTest::newRow("trailing slash") << "https://api.rovanto.com/"
                                        << "pocketbase.auth.api.rovanto.com";
        QTest::newRow("port is not part of it") << "http://127.0.0.1:8090"
                                                << "pocketbase.auth.127.0.0.1";
        QTest::newRow("no address") << ""
                                    << "pocketbase.auth";
        QTest::newRow("no host") << "api"
                                 << "pocketbase.auth";
    }
    void sessionKeys()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QCOMPARE(PocketBaseClient::authStorageKeyForUrl(url), key);
    }

    // The token goes to the secret store (a file only the user can read here); the preferences
    // keep the user record and a marker, never the token.
    void tokenStaysOutOfThePreferences()
    {
        // Declared before the store that writes into it, so the folder is deleted last, after
        // everything that uses it is gone.
        QTemporaryDir dir;
        MemoryPreferencesStore prefs;
        FileSecretStore secrets(dir.filePath(QStringLiteral("secrets.json")));
        PbAuthStorage storage(prefs, secrets);
        const QString key = QStringLiteral("pocketbase.auth.example.com");
        const QString session = PocketBasePrefsAuthStore::encode(QStringLiteral("secret-token"), Json{{"id", "u1"}});

        auto writing = storage.write(key, session);
        await(std::move(writing));
        const QString kept = *storedText(prefs, key);
        QVERIFY(!kept.contains(QStringLiteral("secret-token")));
        QVERIFY(json::parse(kept)["model"] == (Json{{"id", "u1"}}));
        // Needed beside the check on the preferences: without it, a write that simply lost the
        // token would pass too.
        QVERIFY(readFileBytes(secrets.filePath()).contains("secret-token"));
        const QFileDevice::Permissions mode = QFile::permissions(secrets.filePath());
        QVERIFY(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // None of these four bits may be set. The mask asks for any of them, whereas testFlags
        // above asks for both of its flags together.
        QVERIFY(
            !(mode
              & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther)));
        // Reading joins the two halves again: the record from the preferences and the token from
        // the secret store come back as one encoded text that the ordinary parser accepts.
        auto reading = storage.read(key);
        const std::optional<QString> back = await(std::move(reading));
        const auto parsed = parsePocketBaseAuthPayload(back);
        QVERIFY(parsed);
        QCOMPARE(parsed->token, QStringLiteral("secret-token"));
        QCOMPARE(json::toQString((*parsed->record)["id"]), QStringLiteral("u1"));

        // Clearing removes both.
        auto clearing = storage.write(key, QString());
        await(std::move(clearing));
        QVERIFY(!storedText(prefs, key));
        QVERIFY(!readFileBytes(secrets.filePath()).contains("secret-token"));
        auto rereading = storage.read(key);
        QVERIFY(!await(std::move(rereading)));

        // A marker whose token is gone is no session.
        auto writingAgain = storage.write(key, session);
        await(std::move(writingAgain));
        // The marker stays in the preferences while its token disappears. The same store object
        // wrote that token, so the failed read also shows that it goes back to the file and does
        // not answer from memory.
        QVERIFY(QFile::remove(secrets.filePath()));
        auto orphan = storage.read(key);
        QVERIFY(!await(std::move(orphan)));
    }

    // A token that cannot be kept safely leaves no session behind for the next start.
    void unkeptTokenRemovesTheStoredSession()
    {
        // The entry stands for an earlier sign-in. If it outlived the failed write, a later read
        // could pair it with whatever token the secret store still holds.
        MemoryPreferencesStore prefs(QHash<QString, PrefValue>{
            {QStringLiteral("pocketbase.auth.h"), QStringLiteral(R"({"tokenStorage":"secretStore","model":null})")}});
        RefusingSecretStore secrets;
        PbAuthStorage storage(prefs, secrets);
        auto writing = storage.write(QStringLiteral("pocketbase.auth.h"),
                                     PocketBasePrefsAuthStore::encode(QStringLiteral("t"), {}));
        // The failure has to reach the caller as well; removing the old entry does not replace
        // reporting that the new token was not kept.
        QVERIFY_THROWS_EXCEPTION(StateError, await(std::move(writing)));
        QVERIFY(!storedText(prefs, QStringLiteral("pocketbase.auth.h")));
    }

    // Signing out holds across a restart even when the keyring refuses to forget the token.
    void signOutHoldsWhenTheTokenCannotBeRemoved()
    {
        const QString key = QStringLiteral("pocketbase.auth.h");
        MemoryPreferencesStore prefs(
            QHash<QString, PrefValue>{{key, QStringLiteral(R"({"tokenStorage":"secretStore","model":{"id":"u1"}})")}});
        RefusingSecretStore secrets;
        secrets.kept = QStringLiteral("old-token");
        secrets.refuseRemoval = true;
        PbAuthStorage storage(prefs, secrets);
        // Makes sure that the seeded marker and token really form a session; otherwise the same
        // read after the sign-out would find nothing for the wrong reason.
        auto before = storage.read(key);
        QVERIFY(await(std::move(before)));

        auto clearing = storage.write(key, QString());
        // The removal error is still passed on, yet the marker must be gone by then. Dropping it
        // only after a successful removal would leave the user signed in.
        QVERIFY_THROWS_EXCEPTION(StateError, await(std::move(clearing)));
        QVERIFY(!storedText(prefs, key));
        // The secret store still answers "old-token" here, so an empty result proves that a token
        // without a marker does not count as a session.
        auto after = storage.read(key);
        QVERIFY(!await(std::move(after)));
    }

    // A stored text that cannot be read starts signed out and stays as it is until the next save;
    // saving and clearing hand the encoded session to the persist callback.
    void authStoreStartsFromTheStoredSession()
    {
        QStringList persisted;
        // It does not suspend, so the text is already in the list when save() or clear() returns
        // and can be compared right away.
        const auto persist = [&persisted](QString text) -> QCoro::Task<void> {
            persisted.append(text);
            co_return;
        };
        PocketBasePrefsAuthStore unreadable(QStringLiteral("{broken"), persist);
        QVERIFY(unreadable.token().isEmpty());
        // Building the store must not write. An empty text persisted here would wipe the stored
        // one before the user has done anything.
        QVERIFY(persisted.isEmpty());

        PocketBasePrefsAuthStore store(QStringLiteral(R"({"token":"t1","model":{"id":"u1"}})"), persist);
        QCOMPARE(store.token(), QStringLiteral("t1"));
        QVERIFY(persisted.isEmpty());
        store.save(QStringLiteral("t2"), Json{{"id", "u2"}});
        // Compared as text, so the order of the keys and the lack of spaces are part of the
        // expectation, and the save must persist exactly once.
        QCOMPARE(persisted, QStringList{QStringLiteral(R"({"token":"t2","model":{"id":"u2"}})")});
        store.clear();
        // An empty text is how clearing is handed on, and PbAuthStorage::write takes an empty text
        // as the order to remove both halves.
        QCOMPARE(persisted.last(), QString());
        QVERIFY(store.token().isEmpty());
        QVERIFY(!store.record());
    }

    // The keyring while it runs; the file when none does, found again later either way.
    void keyringFallsBackToTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secrets.json"));
        auto keyring = std::make_unique<FakeKeyring>();
        // The store takes ownership of the keyring below; this plain pointer is valid for as long
        // as that store lives.
        FakeKeyring *ring = keyring.get();
        KeyringOrFileSecretStore store(std::move(keyring), std::make_unique<FileSecretStore>(path));
        const auto write = [&](const QString &name, const QString &secret) {
            auto writing = store.writeSecret(name, secret);
            await(std::move(writing));
        };
        const auto read = [&](const QString &name) {
            auto reading = store.readSecret(name);
            return await(std::move(reading));
        };

        write(QStringLiteral("a"), QStringLiteral("in the keyring"));
        QCOMPARE(ring->secrets.value(QStringLiteral("a")), QStringLiteral("in the keyring"));
        // While the keyring takes the write, the file is not even created.
        QVERIFY(!QFile::exists(path));

        ring->running = false;
        // The keyring's exception is handled inside the store, which puts the secret into the
        // file; the caller sees an ordinary successful write.
        write(QStringLiteral("b"), QStringLiteral("in the file"));
        QVERIFY(!store.keyringAvailable());
        QVERIFY(readFileBytes(path).contains("in the file"));
        // The store remembers that the keyring failed. The read that follows goes straight to the
        // file, which shows as a counter that does not move.
        const int callsBefore = ring->calls;
        QCOMPARE(read(QStringLiteral("b")), std::optional<QString>(QStringLiteral("in the file")));
        QCOMPARE(ring->calls, callsBefore);

        // Next start with the keyring back: the file's secret is still found; a new write moves
        // it to the keyring and out of the file.
        ring->running = true;
        // A new store object plays the restart, because the first one has already marked its
        // keyring as missing. The new keyring is empty, so finding "b" proves that the read goes
        // on to the file.
        auto again = std::make_unique<FakeKeyring>();
        FakeKeyring *second = again.get();
        KeyringOrFileSecretStore restarted(std::move(again), std::make_unique<FileSecretStore>(path));
        auto reading = restarted.readSecret(QStringLiteral("b"));
        QCOMPARE(await(std::move(reading)), std::optional<QString>(QStringLiteral("in the file")));
        auto writing = restarted.writeSecret(QStringLiteral("b"), QStringLiteral("moved"));
        await(std::move(writing));
        QCOMPARE(second->secrets.value(QStringLiteral("b")), QStringLiteral("moved"));
        // A copy left behind would matter: in the next test, the file's value is the one read
        // although the keyring holds another under the same name.
        QVERIFY(!readFileBytes(path).contains("in the file"));
    }

    // A start without a keyring signs out and in as another user; the next start, with the keyring
    // back, must read the new user's token, not the old one the keyring still holds.
    void tokenWrittenWithoutKeyringWinsLater()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secrets.json"));
        auto keyring = std::make_unique<FakeKeyring>();
        FakeKeyring *ring = keyring.get();
        ring->secrets.insert(QStringLiteral("s"), QStringLiteral("token of user A"));
        ring->running = false;
        KeyringOrFileSecretStore offline(std::move(keyring), std::make_unique<FileSecretStore>(path));
        // Must succeed although the keyring cannot be reached. The old token stays in there, which
        // sets up the conflict that the restarted store has to settle.
        auto removing = offline.removeSecret(QStringLiteral("s"));
        await(std::move(removing));
        auto writing = offline.writeSecret(QStringLiteral("s"), QStringLiteral("token of user B"));
        await(std::move(writing));

        auto back = std::make_unique<FakeKeyring>();
        // Carries user A's token over to the next start. Without this copy the keyring would be
        // empty and the final read would pass without any conflict.
        back->secrets = ring->secrets;
        KeyringOrFileSecretStore restarted(std::move(back), std::make_unique<FileSecretStore>(path));
        auto reading = restarted.readSecret(QStringLiteral("s"));
        QCOMPARE(await(std::move(reading)), std::optional<QString>(QStringLiteral("token of user B")));
    }

    // One client per address, with or without the trailing "/", shared by every caller.
    void oneClientPerAddress()
    {
        QTemporaryDir dir;
        MemoryPreferencesStore prefs;
        FileSecretStore secrets(dir.filePath(QStringLiteral("secrets.json")));
        auto storage = std::make_shared<PbAuthStorage>(prefs, secrets);
        SyncBackendConfig plain =
            SyncBackendConfig::forAccountRegion(AccountRegion::international, {QStringLiteral("http://one.invalid"),
                                                                               QStringLiteral("http://two.invalid/")});
        // Differs from plain by the final "/" alone, so getting the same client for both shows
        // that addresses are normalized before they are looked up.
        SyncBackendConfig slashed = plain;
        slashed.baseUrl += u'/';
        auto clients = std::make_unique<BackendClients>(storage, m_clock);
        auto first = clients->pocketBase(plain);
        auto second = clients->pocketBase(slashed);
        auto other = clients->pocketBase(SyncBackendConfig::forAccountRegion(
            AccountRegion::china, {QString(), QStringLiteral("http://two.invalid/")}));
        // Takes the future by value: copies share one result, so first can be asked again and
        // again below.
        const auto client = [](QFuture<std::shared_ptr<PocketBaseClient>> future) {
            // await wants a task, so a small coroutine waits for the future. The future is passed
            // as a parameter, which the coroutine keeps in its own frame; a capture would die with
            // the temporary lambda at the end of this statement.
            auto waiting =
                [](QFuture<std::shared_ptr<PocketBaseClient>> f) -> QCoro::Task<std::shared_ptr<PocketBaseClient>> {
                co_return co_await f;
            }(std::move(future));
            return await(std::move(waiting));
        };
        QCOMPARE(client(first).get(), client(second).get());
        QCOMPARE(client(first)->baseUrl(), QStringLiteral("http://one.invalid"));
        QCOMPARE(client(other)->baseUrl(), QStringLiteral("http://two.invalid"));
        QVERIFY(client(first).get() != client(other).get());
        QCOMPARE(plain.kind(), SyncBackendKind::pocketbase);
        QVERIFY(plain.isConfigured());

        // Another registry keeps its sessions in its own storage, not in the first one's.
        MemoryPreferencesStore otherPrefs;
        FileSecretStore otherSecrets(dir.filePath(QStringLiteral("other-secrets.json")));
        BackendClients elsewhere(std::make_shared<PbAuthStorage>(otherPrefs, otherSecrets), m_clock);
        const auto own = client(elsewhere.pocketBase(plain));
        QVERIFY(own.get() != client(first).get());
        own->authStore().save(QStringLiteral("token-elsewhere"), Json{{"id", "someone"}});
        // save() does not wait for the write, hence the polling. It also has to come before the
        // next check: the absence in the first preferences means something only once the session
        // has landed somewhere.
        QTRY_VERIFY(otherPrefs.value(PocketBaseClient::authStorageKeyForUrl(plain.baseUrl)).has_value());
        QVERIFY(!prefs.value(PocketBaseClient::authStorageKeyForUrl(plain.baseUrl)).has_value());

        // The clients go with their registry (once the callers let go of theirs).
        const std::weak_ptr<PocketBaseClient> released = client(first);
        // The futures hold the clients as their results, so they have to let go before the
        // registry does, or the weak pointer would not expire.
        first = second = other = {};
        clients.reset();
        QVERIFY(released.expired());
    }

    // Signed in on both backends, the app starts again on the same data folder: each region finds
    // its own session and the server still accepts it.
    void sessionsSurviveARestartPerRegion()
    {
        SyncServer server;
        QVERIFY(server.start());
        // A different user for the second region, so that sessions swapped between the regions
        // would show up as wrong ids.
        const Account second = createAccount(*server.api, server.process.dataDir());
        QVERIFY(!second.token.isEmpty());
        QTemporaryDir dir;
        const QString prefsPath = dir.filePath(QStringLiteral("preferences.sqlite"));
        const QString secretsPath = dir.filePath(QStringLiteral("secrets.json"));
        auto prefs = SqlitePreferencesStore::open(prefsPath);
        FileSecretStore secrets(secretsPath);
        auto storage = std::make_shared<PbAuthStorage>(*prefs, secrets);
        BackendClients clients(storage, m_clock);
        // Two hosts for one server: the session key depends on the host alone.
        const SyncBackendAddresses addresses{server.baseUrl(),
                                             QStringLiteral("http://localhost:%1").arg(server.port())};
        const auto clientFor = [&](AccountRegion region) {
            auto waiting =
                [](QFuture<std::shared_ptr<PocketBaseClient>> f) -> QCoro::Task<std::shared_ptr<PocketBaseClient>> {
                co_return co_await f;
            }(clients.pocketBase(SyncBackendConfig::forAccountRegion(region, addresses)));
            return await(std::move(waiting));
        };
        const auto signIn = [&](PocketBaseClient &client, const Account &account) {
            auto signingIn = client.authWithPassword(QStringLiteral("users"), account.email, kPassword);
            await(std::move(signingIn));
        };
        auto international = clientFor(AccountRegion::international);
        auto china = clientFor(AccountRegion::china);
        signIn(*international, server.account);
        signIn(*china, second);
        const QString internationalKey = PocketBaseClient::authStorageKeyForUrl(addresses.international);
        const QString chinaKey = PocketBaseClient::authStorageKeyForUrl(addresses.china);
        // Guards the setup: with equal keys the second sign-in would overwrite the first, and the
        // test would no longer cover two sessions.
        QVERIFY(internationalKey != chinaKey);
        const auto stored = [&](const QString &key) {
            auto reading = prefs->getString(key);
            return await(std::move(reading)).has_value();
        };
        QTRY_VERIFY(stored(internationalKey) && stored(chinaKey));
        // The child is another process and sees only what has reached the database, not writes
        // still waiting in this one.
        auto flushing = prefs->flush();
        await(std::move(flushing));

        const auto restart = [&] {
            QProcess child;
            child.start(test::testProgramPath(u"/sync_session_child"),
                        {prefsPath, secretsPath, addresses.international, addresses.china});
            const bool finished = child.waitForFinished(30000);
            const QByteArray output = child.readAllStandardOutput();
            // Logged before the output is parsed, so a child that crashed or hung shows its own
            // messages beside the failure that follows.
            if (!finished || child.exitCode() != 0)
                qWarning() << "child failed" << output << child.readAllStandardError();
            return json::parse(QByteArrayView(output.trimmed()));
        };
        const Json seen = restart();
        QCOMPARE(json::toQString(seen["international"]["recordId"]), server.account.id);
        QCOMPARE(json::toQString(seen["international"]["tokenUser"]), server.account.id);
        QVERIFY(seen["international"]["accepted"] == true);
        QCOMPARE(json::toQString(seen["china"]["recordId"]), second.id);
        QVERIFY(seen["china"]["accepted"] == true);
        // With a session in both regions the sessions single out neither, so the answer is empty;
        // after one sign-out below it becomes "international".
        QCOMPARE(json::toQString(seen["storedRegion"]), QString());

        // Nothing of either token is in the preferences file.
        for (const QString &token : {international->authStore().token(), china->authStore().token()}) {
            // SQLite in write-ahead mode keeps recent changes in the "-wal" file until a
            // checkpoint, so a token could be there while the main file shows nothing.
            for (const QString &suffix : {QString(), QStringLiteral("-wal")})
                QVERIFY(!readFileBytes(prefsPath + suffix).contains(token.toUtf8()));
            QVERIFY(readFileBytes(secretsPath).contains(token.toUtf8()));
        }

        // Signing out of one region leaves the other's session, which then names the region.
        china->authStore().clear();
        // Clearing is written in the background too. Starting the child before the entry is gone
        // could still find the old session.
        QTRY_VERIFY(!stored(chinaKey));
        auto flushingAgain = prefs->flush();
        await(std::move(flushingAgain));
        const Json after = restart();
        QVERIFY(after["china"]["recordId"].is_null());
        QCOMPARE(json::toQString(after["china"]["tokenUser"]), QString());
        QCOMPARE(json::toQString(after["international"]["recordId"]), server.account.id);
        QCOMPARE(json::toQString(after["storedRegion"]), QStringLiteral("international"));
    }
};

VELLORA_TEST_MAIN_CORE(PocketBaseSessionTest)

#include "pocketbase_session_test.moc"
