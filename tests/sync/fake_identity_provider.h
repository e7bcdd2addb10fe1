/*
 * Lets sign-in tests run the whole authorization-code flow against a local server. The
 * authorization page stores the PKCE challenge and redirect URI under a fresh code and sends the
 * browser back with it. The token endpoint takes that code out, checks the request against what
 * was stored, and signs nextClaims with the key whose public half the key set publishes. Tests set
 * the public fields before the request that reads them, and read the counters and lastTokenRefusal
 * afterwards. A token request can succeed only with a code that the page has handed out before.
 */
#pragma once

#include "loopback_http_fake.h"

#include "core/json.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

// An OpenID identity provider of the tests' own on loopback: an authorization page that answers
// with a code, a token endpoint that checks the PKCE verifier and hands out RS256 ID tokens, and
// the key set (JWKS) of a real RSA key.
namespace vellora::test {

// JWTs, JWKs and PKCE all use the URL-safe alphabet without padding. The single byte 0xFF becomes
// "_w", where plain Base64 would give "/w==".
inline QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// An RSA key pair that signs ID tokens.
class TestSigningKey
{
public:
    // Generates a new random key for each object, so signatures differ between runs and cannot be
    // compared with stored text. The smart pointer owns the key and frees it through OpenSSL.
    explicit TestSigningKey(QString keyId, int bits = 2048)
        : m_keyId(std::move(keyId))
        , m_key(EVP_RSA_gen(static_cast<unsigned int>(bits)), &EVP_PKEY_free)
    {}

    const QString &keyId() const { return m_keyId; }

    // Publishes only the modulus and the exponent, never the private part. The "kid" matches the
    // one in the usual header that sign writes, which is how a verifier finds the key.
    Json jwk() const
    {
        return Json{{"kty", "RSA"},
                    {"kid", json::toStd(m_keyId)},
                    {"use", "sig"},
                    {"alg", "RS256"},
                    {"n", base64Url(number(OSSL_PKEY_PARAM_RSA_N)).toStdString()},
                    {"e", base64Url(number(OSSL_PKEY_PARAM_RSA_E)).toStdString()}};
    }

    // header.claims.signature; `header` replaces the usual {"alg": "RS256", "kid", "typ"}.
    QString sign(const Json &claims, const std::optional<Json> &header = std::nullopt) const
    {
        // A replaced header changes only the text: the signature is still made with RSA and
        // SHA-256, whatever "alg" the header names.
        const Json usedHeader =
            header ? *header : Json{{"alg", "RS256"}, {"kid", json::toStd(m_keyId)}, {"typ", "JWT"}};
        // The signature covers this encoded text, dot included, not the JSON itself, so the same
        // bytes must go into the token.
        const QByteArray signedPart = base64Url(QByteArray::fromStdString(usedHeader.dump())) + '.'
                                      + base64Url(QByteArray::fromStdString(claims.dump()));
        return QString::fromLatin1(signedPart + '.' + base64Url(signature(signedPart)));
    }

    QByteArray signature(const QByteArray &data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        size_t length = 0;
        // No padding is set, so OpenSSL uses its default for RSA keys, PKCS #1 v1.5, which is what
        // RS256 requires.
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get());
        // With no output buffer this call only reports the space needed, 256 bytes for a 2048-bit
        // key; the second call signs and sets the real length.
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(data.constData()),
                       static_cast<size_t>(data.size()));
        QByteArray out(static_cast<qsizetype>(length), '\0');
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(out.data()), &length,
                       reinterpret_cast<const unsigned char *>(data.constData()), static_cast<size_t>(data.size()));
        out.resize(static_cast<qsizetype>(length));
        return out;
    }

private:
    QByteArray number(const char *name) const
    {
        // Must start as null so that OpenSSL allocates the number, which then has to be freed
        // here.
        BIGNUM *value = nullptr;
        EVP_PKEY_get_bn_param(m_key.get(), name, &value);
        // Sized to the number's own bytes, so the big-endian output has no leading zeros, as a JWK
        // needs. The usual exponent 65537 gives the bytes 01 00 01, published as "AQAB".
        QByteArray bytes(BN_num_bytes(value), '\0');
        BN_bn2bin(value, reinterpret_cast<unsigned char *>(bytes.data()));
        BN_free(value);
        return bytes;
    }

    QString m_keyId;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

class FakeIdentityProvider
{
public:
    // How the authorization page answers the browser.
    enum class PageAnswer { code, denied, foreignState };

    FakeIdentityProvider()
        : m_http([this](const FakeRequest &request) { return handle(request); })
    {}

    QString authorizationEndpoint() const { return m_http.baseUrl() + QStringLiteral("/authorize"); }
    QString tokenEndpoint() const { return m_http.baseUrl() + QStringLiteral("/token"); }
    QString jwksUrl() const { return m_http.baseUrl() + QStringLiteral("/jwks"); }

    // Claims of a token for `subject`, valid for an hour from now.
    Json claimsFor(const QString &subject, const QString &email = {}) const
    {
        // Real system time, not a test clock, so whatever checks these claims has to run on real
        // time too.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        Json claims{{"iss", json::toStd(issuer)},  {"aud", json::toStd(clientId)},
                    {"sub", json::toStd(subject)}, {"iat", now},
                    {"exp", now + 3600},           {"name", "Grace Hopper"}};
        if (!email.isEmpty()) {
            claims["email"] = json::toStd(email);
            claims["email_verified"] = true;
        }
        return claims;
    }
    QString idToken(const Json &claims) const { return key.sign(claims); }

    // Must stay above nextClaims, like issuer, because its initialiser reads both through
    // claimsFor. Changing either later does not alter claims already built.
    QString clientId = QStringLiteral("desktop-client.apps.example");
    QString clientSecret = QStringLiteral("desktop-client-secret");
    QString issuer = QStringLiteral("https://accounts.google.com");
    TestSigningKey key{QStringLiteral("key-1")};
    // The claims of the ID token the next code is traded for.
    Json nextClaims = claimsFor(QStringLiteral("google-subject-1"));
    PageAnswer pageAnswer = PageAnswer::code;

    // The key set answer allows an hour of caching, so this count shows whether a client kept the
    // keys or fetched them again.
    int jwksFetches = 0;
    // Why the last token request was refused (empty when it was not).
    QString lastTokenRefusal;
    int tokensIssued = 0;

private:
    struct PendingCode
    {
        QString challenge;
        QString redirectUri;
    };

    // Returns an empty string for a missing field. Percent escapes are decoded but "+" stays a
    // plus, so spaces between scopes have to arrive as "%20".
    static QString formValue(const QUrlQuery &query, const char *key)
    {
        return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    }

    FakeResponse handle(const FakeRequest &request)
    {
        const QUrl target(QString::fromLatin1(request.target));
        if (target.path() == QLatin1String("/jwks")) {
            ++jwksFetches;
            return {200,
                    QByteArray::fromStdString(Json{{"keys", Json::array({key.jwk()})}}.dump()),
                    {{"Cache-Control", "public, max-age=3600"}}};
        }
        if (target.path() == QLatin1String("/authorize"))
            return authorize(QUrlQuery(target));
        if (target.path() == QLatin1String("/token") && request.method == "POST")
            return token(QUrlQuery(QString::fromLatin1(request.body)));
        return {404, "{}"};
    }

    FakeResponse authorize(const QUrlQuery &query)
    {
        const QString redirectUri = formValue(query, "redirect_uri");
        if (formValue(query, "client_id") != clientId || formValue(query, "response_type") != QLatin1String("code")
            || formValue(query, "code_challenge_method") != QLatin1String("S256")
            || !formValue(query, "scope").split(u' ').contains(QLatin1String("openid")) || redirectUri.isEmpty())
            return {400, R"({"error":"invalid_request"})"};
        QUrlQuery back;
        QString state = formValue(query, "state");
        // A code is still issued in this case; the state alone is wrong, so it is up to the client
        // to notice.
        if (pageAnswer == PageAnswer::foreignState)
            state = QStringLiteral("someone-elses-state");
        if (pageAnswer == PageAnswer::denied) {
            back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        } else {
            const QString code = QStringLiteral("4/code-%1").arg(++m_codeCount);
            m_codes.insert(code, {formValue(query, "code_challenge"), redirectUri});
            // The slash in "4/code-1" travels as "%2F". The code is stored undecorated, so the
            // client has to decode it and encode it again for the token request.
            back.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
        }
        // The state goes back with a denial as well as with a code.
        back.addQueryItem(QStringLiteral("state"), state);
        QUrl location(redirectUri);
        location.setQuery(back);
        return {302, {}, {{"Location", location.toEncoded()}}};
    }

    FakeResponse token(const QUrlQuery &form)
    {
        const auto refuse = [this](const char *why) {
            lastTokenRefusal = QString::fromLatin1(why);
            return FakeResponse{400, R"({"error":"invalid_grant"})"};
        };
        // Cleared first, so a reason left by an earlier request does not outlast a successful one.
        lastTokenRefusal.clear();
        const QString code = formValue(form, "code");
        if (formValue(form, "grant_type") != QLatin1String("authorization_code"))
            return refuse("grant type");
        if (!m_codes.contains(code))
            return refuse("unknown or spent code");
        // Taking the code out before the remaining checks spends it even when one of them fails: a
        // second try is then refused as unknown or spent. A wrong grant type, checked earlier,
        // leaves it usable.
        const PendingCode pending = m_codes.take(code);
        if (formValue(form, "client_id") != clientId || formValue(form, "client_secret") != clientSecret)
            return refuse("client id");
        if (formValue(form, "redirect_uri") != pending.redirectUri)
            return refuse("redirect uri");
        const QByteArray verifier = formValue(form, "code_verifier").toLatin1();
        // PKCE requires at least 43 characters. The challenge must be the encoded raw SHA-256
        // digest of the verifier, not of its hex form.
        if (verifier.size() < 43
            || base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256))
                   != pending.challenge.toLatin1())
            return refuse("PKCE verifier");
        ++tokensIssued;
        const Json answer{{"access_token", "access-1"},
                          {"token_type", "Bearer"},
                          {"expires_in", 3599},
                          {"id_token", json::toStd(idToken(nextClaims))}};
        return {200, QByteArray::fromStdString(answer.dump())};
    }

    LoopbackHttpFake m_http;
    QHash<QString, PendingCode> m_codes;
    int m_codeCount = 0;
};

} // namespace vellora::test
