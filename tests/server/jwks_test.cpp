// The provider key cache of vellora-server, with its fetches and clock in the test's hands: how
// long keys are kept, when they are fetched again, and what happens while the provider is away.
#include "id_token.h"
#include "jwks.h"
#include "sync/fake_identity_provider.h"

#include "support/test_main.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace vellora;
using namespace vellora::server;
using namespace vellora::test;

namespace {

constexpr std::int64_t kStart = 1'800'000'000'000;

// Stands in for the key endpoint and the clock, so tests steer the cache by changing these members
// between calls to verify(). The cache is declared last: its two callbacks read the other members
// through this, so those must be built before it and outlive it.
struct Provider
{
    TestSigningKey key{QStringLiteral("key-1")};
    std::atomic<std::int64_t> now = kStart;
    std::atomic<int> fetches = 0;
    bool reachable = true;
    std::string cacheControl = "public, max-age=600";
    // Built from key, so it has to stay below it. Tests add to or replace this list to change what
    // the next fetch answers.
    std::vector<Json> published{key.jwk()};
    // While set, a fetch waits (as for a slow provider) until release().
    std::mutex gate;
    std::condition_variable opened;
    bool holding = false;
    // Copied from holding as a fetch begins, so it turns true only for a fetch that is about to
    // wait. It is atomic because a test polls it without taking the gate, and release() leaves it
    // as it is.
    std::atomic<bool> fetching = false;

    void release()
    {
        {
            // Changing holding under the gate keeps a fetch from testing the old value and going
            // to sleep just after the notification, which would leave it waiting for good.
            std::lock_guard lock(gate);
            holding = false;
        }
        opened.notify_all();
    }

    JwksCache cache{"https://keys.example/jwks",
                    [this](const std::string &) {
                        // Counted before the wait and before reachable is looked at, so held and
                        // failed fetches count too.
                        ++fetches;
                        {
                            std::unique_lock lock(gate);
                            fetching = holding;
                            // Waiting gives up the gate, which lets a test lock it and change
                            // published while the fetch is held. The answer is put together only
                            // after the wait, so it carries whatever was published before
                            // release().
                            opened.wait(lock, [this] { return !holding; });
                        }
                        OutboundResponse response;
                        if (!reachable) {
                            response.error = "Could not establish connection";
                            return response;
                        }
                        response.status = 200;
                        response.cacheControl = cacheControl;
                        response.body = Json{{"keys", published}}.dump();
                        return response;
                    },
                    [this] { return now.load(); }};

    // The key id is passed apart from the signer, so a test can present a signature under the id
    // of a different key, or under one that was never published.
    JwksCache::Outcome verify(const TestSigningKey &signer, const QString &keyId = QStringLiteral("key-1"))
    {
        const QByteArray data = "header.claims";
        const QByteArray signature = signer.signature(data);
        return cache.verifyRs256(keyId.toStdString(), data.toStdString(), signature.toStdString());
    }
};

} // namespace

Q_DECLARE_METATYPE(JwksCache::Outcome)

class JwksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void maxAge()
    {
        QCOMPARE(cacheMaxAgeSeconds("public, max-age=19862, must-revalidate, no-transform"),
                 std::optional<std::int64_t>(19862));
        // The directive's name is matched whatever its case.
        QCOMPARE(cacheMaxAgeSeconds("Max-Age=5"), std::optional<std::int64_t>(5));
        QCOMPARE(cacheMaxAgeSeconds("no-store"), std::nullopt);
        // A value that is not a number counts as no max-age at all, not as zero.
        QCOMPARE(cacheMaxAgeSeconds("max-age=x"), std::nullopt);
    }

    void keysLastUntilTheirExpiry()
    {
        Provider provider;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches.load(), 1);
        // The answer allowed 600 seconds: at 599 the stored set still serves, and the next step,
        // to 601, makes the cache fetch again.
        provider.now += 599'000;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches.load(), 1);
        provider.now += 2'000;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches.load(), 2);

        // Another key under the same id, and a key of another set, are refused.
        const TestSigningKey impostor(QStringLiteral("key-1"));
        QCOMPARE(provider.verify(impostor), JwksCache::Outcome::Invalid);
        QCOMPARE(provider.fetches.load(), 2);
    }

    void anUnknownKeyFetchesTheSetAgainAtMostEvery30Seconds()
    {
        Provider provider;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        // The provider rotates its keys.
        const TestSigningKey rotated(QStringLiteral("key-2"));
        provider.published.push_back(rotated.jwk());
        // The set was fetched at this same clock value, so the unknown id causes no new fetch. The
        // outcome is Invalid, not KeysUnavailable, because a set is at hand and simply lacks the
        // key.
        QCOMPARE(provider.verify(rotated, QStringLiteral("key-2")), JwksCache::Outcome::Invalid);
        QCOMPARE(provider.fetches.load(), 1);
        // Exactly one interval is enough. The first set is still well within its 600 seconds, so
        // it is the unknown id, not expiry, that brings about the second fetch.
        provider.now += JwksCache::kRefetchIntervalMs;
        QCOMPARE(provider.verify(rotated, QStringLiteral("key-2")), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches.load(), 2);
        QCOMPARE(provider.verify(rotated, QStringLiteral("key-3")), JwksCache::Outcome::Invalid);
        QCOMPARE(provider.fetches.load(), 2);
    }

    void anUnreachableProvider()
    {
        Provider provider;
        provider.reachable = false;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::KeysUnavailable);
        // A failed fetch also starts a pause: asked again at the same clock value, the cache
        // reports the keys as unavailable without another try.
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::KeysUnavailable);
        QCOMPARE(provider.fetches.load(), 1);
        provider.now += JwksCache::kRetryIntervalMs;
        provider.reachable = true;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches.load(), 2);

        // Expired keys stay in use while the provider is away, asked again every 30 seconds.
        provider.reachable = false;
        // 700 seconds is past the 600 the last answer allowed, so the next call tries a fetch. It
        // fails, the old key still verifies, and the call after it does not try again.
        provider.now += 700'000;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches.load(), 3);
        provider.now += JwksCache::kRefetchIntervalMs;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches.load(), 4);
    }

    // The set is fetched outside the cache's lock: while one sign-in waits on a slow provider, those
    // whose key is at hand go on; one that needs the set waits for that same fetch.
    void aSlowFetchHoldsUpOnlySignInsWithoutTheirKey()
    {
        Provider provider;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        // Expires the stored set, so the next verification has to start a fetch.
        provider.now += 700'000;
        {
            std::lock_guard lock(provider.gate);
            provider.holding = true;
        }
        auto refreshing = std::async(std::launch::async, [&provider] { return provider.verify(provider.key); });
        // The fetch must be under way and held before the next sign-in starts; otherwise that one
        // could become the fetching call and wait itself.
        QTRY_VERIFY_WITH_TIMEOUT(provider.fetching, 5000);

        auto withKey = std::async(std::launch::async, [&provider] { return provider.verify(provider.key); });
        QCOMPARE(withKey.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        QCOMPARE(withKey.get(), JwksCache::Outcome::Valid);

        const TestSigningKey rotated(QStringLiteral("key-2"));
        auto withoutKey =
            std::async(std::launch::async, [&] { return provider.verify(rotated, QStringLiteral("key-2")); });
        // key-2 is not in the old set, so this call has nothing to answer from. Still being
        // unfinished after 300 ms shows that it waits instead of being refused at once.
        QCOMPARE(withoutKey.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        {
            std::lock_guard lock(provider.gate);
            provider.published.push_back(rotated.jwk());
        }
        provider.release();
        QCOMPARE(refreshing.get(), JwksCache::Outcome::Valid);
        QCOMPARE(withoutKey.get(), JwksCache::Outcome::Valid);
        // One fetch filled the cache and one renewed it: the sign-in with key-2 used the answer of
        // the fetch already running.
        QCOMPARE(provider.fetches.load(), 2);
    }

    // A provider that answers a byte now and then is given up on at the one deadline of the fetch.
    void aFetchHasOneDeadline()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        // The port stays zero, so the system picks a free one; getsockname() below writes it back
        // into address for the URL.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(::listen(listener, 1) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        std::atomic<bool> done = false;
        // Headers a byte every 100 ms, for at most 20 seconds.
        std::thread dripping([listener, &done] {
            const int peer = ::accept(listener, nullptr, nullptr);
            // The blank line that ends HTTP headers is never sent, so the answer stays incomplete
            // however long the client reads. With a byte every 100 ms, a timeout that restarted on
            // each byte would not run out.
            const std::string head = "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(200, 'z');
            for (std::size_t i = 0; i < head.size() && !done; ++i) {
                // The client hangs up at its deadline while this loop still sends. MSG_NOSIGNAL
                // turns the resulting SIGPIPE, which would end the test process, into an error
                // that stops the loop.
                if (::send(peer, head.data() + i, 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::close(peer);
        });
        const auto started = std::chrono::steady_clock::now();
        const OutboundResponse response = httpGet(
            "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/jwks", std::chrono::milliseconds(1000));
        const auto took = std::chrono::steady_clock::now() - started;
        // Ends the loop at its next check, so join() does not wait for the remaining bytes.
        done = true;
        dripping.join();
        ::close(listener);
        QCOMPARE(response.status, 0);
        QCOMPARE(response.error, std::string("no complete answer in time"));
        QVERIFY(took < std::chrono::seconds(10));
    }

    void secureFetchAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://www.googleapis.com/oauth2/v3/certs" << true;
        QTest::newRow("http") << "http://www.googleapis.com/oauth2/v3/certs" << false;
        QTest::newRow("loopback") << "http://127.0.0.1:8080/jwks" << true;
        QTest::newRow("loopback range") << "http://127.4.5.6/jwks" << true;
        QTest::newRow("localhost") << "http://localhost/jwks" << true;
        QTest::newRow("IPv6 loopback") << "http://[::1]:8080/jwks" << true;
        QTest::newRow("name starting like localhost") << "http://localhost.example.com/jwks" << false;
        // What stands before the @ is user info; the host that would be contacted is
        // keys.example.com.
        QTest::newRow("loopback as user info") << "http://127.0.0.1@keys.example.com/jwks" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/jwks" << false;
        QTest::newRow("not configured") << "" << true;
    }

    void secureFetchAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(isSecureFetchAddress(url.toStdString()), allowed);
    }

    void refusesWeakOrForeignKeys()
    {
        Provider provider;
        const TestSigningKey weak(QStringLiteral("weak"), 1024);
        // Same key material as the good key, so the signature itself is right and only the
        // declared use can get it refused.
        Json encryptionKey = provider.key.jwk();
        encryptionKey["kid"] = "enc";
        encryptionKey["use"] = "enc";
        provider.published = {weak.jwk(), encryptionKey};
        QCOMPARE(provider.verify(weak, QStringLiteral("weak")), JwksCache::Outcome::Invalid);
        QCOMPARE(provider.verify(provider.key, QStringLiteral("enc")), JwksCache::Outcome::Invalid);
    }

    void idTokenDatesAllowAMinuteOfSkew()
    {
        Provider provider;
        IdTokenProviderSettings settings{{"client"}, "https://keys.example/jwks", {"https://issuer.example"}};
        const std::int64_t now = kStart / 1000;
        // Issuer, audience and signature are right in each token, so the two dates alone decide
        // the result. They are in seconds, unlike the cache's clock in milliseconds.
        const auto check = [&](std::int64_t exp, std::int64_t iat) {
            const Json claims{
                {"iss", "https://issuer.example"}, {"aud", "client"}, {"sub", "s"}, {"exp", exp}, {"iat", iat}};
            return verifyIdToken(provider.key.sign(claims).toStdString(), settings, provider.cache, now).result;
        };
        QCOMPARE(check(now + 10, now), IdTokenCheck::Result::Valid);
        QCOMPARE(check(now - 30, now - 3600), IdTokenCheck::Result::Valid);
        // The limit itself is outside: 30 seconds after expiry passes, exactly 60 does not.
        QCOMPARE(check(now - 60, now - 3600), IdTokenCheck::Result::Invalid);
        QCOMPARE(check(now + 3600, now + 30), IdTokenCheck::Result::Valid);
        QCOMPARE(check(now + 3600, now + 120), IdTokenCheck::Result::Invalid);
    }
};

VELLORA_TEST_MAIN_CORE(JwksTest)

#include "jwks_test.moc"
