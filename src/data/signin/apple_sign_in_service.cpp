/*
 * Asks the host over a method channel for an Apple credential and turns its loosely typed answer
 * into an AppleSignInResult or an exception. authenticate() sorts the outcome by kind first, and
 * only a Value or Nothing result goes on to be read. The identity token is required, while the
 * name parts may be absent.
 */
#include "data/signin/apple_sign_in_service.h"

#include "core/errors.h"
#include "core/text.h"

#include <QVariantMap>

namespace vellora {

namespace {

const QString kMissingCredential = QStringLiteral("未能获取 Apple 登录凭证。");
const QString kFailed = QStringLiteral("Apple 登录失败，请稍后重试。");
const QString kUnsupported = QStringLiteral("当前平台不支持 Apple 登录。");

// Absent and null entries give no value, but an entry that is present and blank gives an empty
// string, so a caller that needs text must still test for emptiness.
std::optional<QString> trimmedPart(const QVariantMap &answer, const char *key)
{
    const auto found = answer.constFind(QLatin1String(key));
    if (found == answer.constEnd() || found->isNull())
        return std::nullopt;
    return trimText(found->toString());
}

} // namespace

AppleSignInService::AppleSignInService(MethodChannelRegistry &channels)
    : m_channels(channels)
{}

QCoro::Task<AppleSignInResult> AppleSignInService::authenticate()
{
    QCoro::Task<MethodResult> invoking =
        m_channels.invoke(QString::fromLatin1(channels::appleSignIn), QStringLiteral("authenticate"));
    const MethodResult result = co_await std::move(invoking);
    switch (result.kind()) {
    case MethodResult::Kind::NoHandler:
        // The platform's own Sign in with Apple would answer here; there is none on this platform.
        throw StateError(kUnsupported);
    case MethodResult::Kind::Error:
    case MethodResult::Kind::NotImplemented:
        if (result.errorCode() == QLatin1String("canceled"))
            throw AppleSignInCanceledException();
        throw StateError(trimText(result.errorMessage()).isEmpty() ? kFailed : result.errorMessage());
    case MethodResult::Kind::Value:
    case MethodResult::Kind::Nothing:
        break;
    }
    // An answer that is not a QVariantMap is read as an empty map, so it ends in the
    // missing-credential error below.
    const QVariantMap answer =
        result.value().typeId() == QMetaType::QVariantMap ? result.value().toMap() : QVariantMap();
    AppleSignInResult credential;
    credential.identityToken = trimmedPart(answer, "identityToken").value_or(QString());
    if (credential.identityToken.isEmpty())
        throw StateError(kMissingCredential);
    credential.givenName = trimmedPart(answer, "givenName");
    credential.familyName = trimmedPart(answer, "familyName");
    co_return credential;
}

} // namespace vellora
