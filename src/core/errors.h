#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace vellora {

// The failures a user may be shown. Values travel by name (appErrorCodeName), never by position.
enum class AppErrorCode {
    notLoggedIn,
    syncAlreadyRunning,
    workspacePathEmpty,
    workerNoWorkspace,
    workerNotFound,
    workerNameEmptyOrTooLong,
    workerPromptTooLong,
    workerNameDuplicate,
    nimboNameTooLong,
    categoryNameInvalid,
    todoTitleTooLong,
    todoNoteTooLong,
    todoSubtaskTitleTooLong,
    estimatedPomodorosOutOfRange,
    nimboGoalTooLong,
    syncQuotaListExceeded,
    storageQuotaNearFull,
    storageQuotaExceeded,
    nimboBlockedByStorageFull,
    coldArchiveFull,
    groupNameEmptyOrTooLong,
    categoryNotFound,
    groupNotFound,
    groupNameDuplicate,
    builtInGroupNotDeletable,
    authInvalidEmail,
    authHiddenEmail,
    authPasswordRequired,
    authPasswordTooShort,
    authNameTooLong,
    authOtpRequired,
    authPasswordMismatch,
    authNotLoggedIn,
    authAppleCredentialMissing,
    authAppleFailed,
    authGoogleCredentialMissing,
    authGoogleFailed,
    authWechatUnavailable,
    authWechatNotInstalled,
    authWechatCredentialMissing,
    authWechatFailed,
    authOtpSendFailed,
    authEmailRegistered,
    authBadCredentials,
    authRegisterFailed,
    authServiceUnavailable,
    authOtpInvalid,
    authOtpTooFrequent,
    authServerMessage,
    authOtpFailed,
    authRegisterFallback,
    authLoginFallback,
    authResetPasswordFailed,
    accountDeleteFailed,
    accountDeleteUnsupported,
    // The to-do an operation names is no longer there (deleted or archived meanwhile).
    todoNotFound,
};

// Every value in declared order.
const QList<AppErrorCode> &allAppErrorCodes();

// The bare name ("notLoggedIn"): what is stored, compared and passed between parts.
QString appErrorCodeName(AppErrorCode code);

// The value whose name equals the text exactly (letter case included), or none.
std::optional<AppErrorCode> appErrorCodeFromName(QStringView name);

// The general text form of a value: "AppErrorCode." + name.
QString appErrorCodeDescription(AppErrorCode code);

// Base of the project's exceptions: a message kept as QString, with a UTF-8 copy for what().
class VelloraException : public std::exception
{
public:
    explicit VelloraException(QString message);
    const char *what() const noexcept override;
    // The full human-readable text (also what() as UTF-8).
    const QString &text() const { return m_text; }

private:
    QString m_text;
    QByteArray m_utf8;
};

// The text of any exception: a VelloraException's own, else what() read as UTF-8.
QString exceptionText(const std::exception &error);

// A failure with a code the screens can show through localizedAppError.
class AppError : public VelloraException
{
public:
    explicit AppError(AppErrorCode code, std::optional<QString> message = std::nullopt);

    AppErrorCode code() const { return m_code; }
    // Extra wording: the backend's own text for authServerMessage, otherwise a detail screens ignore.
    const std::optional<QString> &message() const { return m_message; }
    // The bare code name, without the message.
    QString toString() const;

private:
    AppErrorCode m_code;
    std::optional<QString> m_message;
};

// A store or service is not available (cannot be opened, read or written).
class StateError : public VelloraException
{
public:
    using VelloraException::VelloraException;
};

// Stored or received data cannot be read: a missing required key, a wrong kind, bad text.
class FormatError : public VelloraException
{
public:
    using VelloraException::VelloraException;
};

// A provider sign-in ended without a credential because the user cancelled it (or, for WeChat,
// because the wait timed out or a newer attempt replaced it). Screens show nothing for it.
class SignInCanceledException : public VelloraException
{
public:
    using VelloraException::VelloraException;
};

class AppleSignInCanceledException final : public SignInCanceledException
{
public:
    AppleSignInCanceledException()
        : SignInCanceledException(QStringLiteral("Apple sign-in was cancelled"))
    {}
};

class GoogleSignInCanceledException final : public SignInCanceledException
{
public:
    GoogleSignInCanceledException()
        : SignInCanceledException(QStringLiteral("Google sign-in was cancelled"))
    {}
};

class WeChatSignInCanceledException final : public SignInCanceledException
{
public:
    WeChatSignInCanceledException()
        : SignInCanceledException(QStringLiteral("WeChat sign-in was cancelled"))
    {}
};

} // namespace vellora
