// The provider key cache of vellora-server, with its fetches and clock in the test's hands: how
// long keys are kept, when they are fetched again, and what happens while the provider is away.
#include "id_token.h"
#include "jwks.h"
#include "sync/fake_identity_provider.h"

#include "support/test_main.h"

using namespace vellora;
using namespace vellora::server;
using namespace vellora::test;

namespace {

constexpr std::int64_t kStart = 1'800'000'000'000;

struct Provider
{
    TestSigningKey key{QStringLiteral("key-1")};
    std::int64_t now = kStart;
    int fetches = 0;
    bool reachable = true;
    std::string cacheControl = "public, max-age=600";
    std::vector<Json> published{key.jwk()};

    JwksCache cache{"https://keys.example/jwks",
                    [this](const std::string &) {
                        ++fetches;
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
                    [this] { return now; }};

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
        QCOMPARE(cacheMaxAgeSeconds("Max-Age=5"), std::optional<std::int64_t>(5));
        QCOMPARE(cacheMaxAgeSeconds("no-store"), std::nullopt);
        QCOMPARE(cacheMaxAgeSeconds("max-age=x"), std::nullopt);
    }

    void keysLastUntilTheirExpiry()
    {
        Provider provider;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches, 1);
        provider.now += 599'000;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches, 1);
        provider.now += 2'000;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches, 2);

        // Another key under the same id, and a key of another set, are refused.
        const TestSigningKey impostor(QStringLiteral("key-1"));
        QCOMPARE(provider.verify(impostor), JwksCache::Outcome::Invalid);
        QCOMPARE(provider.fetches, 2);
    }

    void anUnknownKeyFetchesTheSetAgainAtMostEvery30Seconds()
    {
        Provider provider;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        // The provider rotates its keys.
        const TestSigningKey rotated(QStringLiteral("key-2"));
        provider.published.push_back(rotated.jwk());
        QCOMPARE(provider.verify(rotated, QStringLiteral("key-2")), JwksCache::Outcome::Invalid);
        QCOMPARE(provider.fetches, 1);
        provider.now += JwksCache::kRefetchIntervalMs;
        QCOMPARE(provider.verify(rotated, QStringLiteral("key-2")), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches, 2);
        QCOMPARE(provider.verify(rotated, QStringLiteral("key-3")), JwksCache::Outcome::Invalid);
        QCOMPARE(provider.fetches, 2);
    }

    void anUnreachableProvider()
    {
        Provider provider;
        provider.reachable = false;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::KeysUnavailable);
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::KeysUnavailable);
        QCOMPARE(provider.fetches, 1);
        provider.now += JwksCache::kRetryIntervalMs;
        provider.reachable = true;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches, 2);

        // Expired keys stay in use while the provider is away, asked again every 30 seconds.
        provider.reachable = false;
        provider.now += 700'000;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches, 3);
        provider.now += JwksCache::kRefetchIntervalMs;
        QCOMPARE(provider.verify(provider.key), JwksCache::Outcome::Valid);
        QCOMPARE(provider.fetches, 4);
    }

    void refusesWeakOrForeignKeys()
    {
        Provider provider;
        const TestSigningKey weak(QStringLiteral("weak"), 1024);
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
        const auto check = [&](std::int64_t exp, std::int64_t iat) {
            const Json claims{
                {"iss", "https://issuer.example"}, {"aud", "client"}, {"sub", "s"}, {"exp", exp}, {"iat", iat}};
            return verifyIdToken(provider.key.sign(claims).toStdString(), settings, provider.cache, now).result;
        };
        QCOMPARE(check(now + 10, now), IdTokenCheck::Result::Valid);
        QCOMPARE(check(now - 30, now - 3600), IdTokenCheck::Result::Valid);
        QCOMPARE(check(now - 60, now - 3600), IdTokenCheck::Result::Invalid);
        QCOMPARE(check(now + 3600, now + 30), IdTokenCheck::Result::Valid);
        QCOMPARE(check(now + 3600, now + 120), IdTokenCheck::Result::Invalid);
    }
};

VELLORA_TEST_MAIN_CORE(JwksTest)

#include "jwks_test.moc"
