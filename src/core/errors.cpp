/*
 * Maps error codes to their names and back, and implements the exceptions that carry a code or a
 * text. The lookups share one table, s_codeNames, whose entries must stand in the order of the
 * enumeration because appErrorCodeName uses the code's value as an index. An exception keeps its
 * text both as a QString and as UTF-8 bytes, so that what() has something lasting to point to.
 */
#include "core/errors.h"

#include <array>

namespace vellora {

namespace {

struct CodeName
{
    AppErrorCode code;
    const char16_t *name;
};

// Turns the name into a string and puts u in front, so notLoggedIn yields
// AppErrorCode::notLoggedIn and u"notLoggedIn". Both come from one word and cannot drift apart.
#define VELLORA_CODE(name)                                                                                             \
    CodeName                                                                                                           \
    {                                                                                                                  \
        AppErrorCode::name, u## #name                                                                                  \
    }

constexpr std::array s_codeNames = {
    VELLORA_CODE(notLoggedIn),
    VELLORA_CODE(syncAlreadyRunning),
    VELLORA_CODE(workspacePathEmpty),
    VELLORA_CODE(workerNoWorkspace),
    VELLORA_CODE(workerNotFound),
    VELLORA_CODE(workerNameEmptyOrTooLong),
    VELLORA_CODE(workerPromptTooLong),
    VELLORA_CODE(workerNameDuplicate),
    VELLORA_CODE(nimboNameTooLong),
    VELLORA_CODE(categoryNameInvalid),
    VELLORA_CODE(todoTitleTooLong),
    VELLORA_CODE(todoNoteTooLong),
    VELLORA_CODE(todoSubtaskTitleTooLong),
    VELLORA_CODE(estimatedPomodorosOutOfRange),
    VELLORA_CODE(nimboGoalTooLong),
    VELLORA_CODE(syncQuotaListExceeded),
    VELLORA_CODE(storageQuotaNearFull),
    VELLORA_CODE(storageQuotaExceeded),
    VELLORA_CODE(nimboBlockedByStorageFull),
    VELLORA_CODE(coldArchiveFull),
    VELLORA_CODE(groupNameEmptyOrTooLong),
    VELLORA_CODE(categoryNotFound),
    VELLORA_CODE(groupNotFound),
    VELLORA_CODE(groupNameDuplicate),
    VELLORA_CODE(builtInGroupNotDeletable),
    VELLORA_CODE(authInvalidEmail),
    VELLORA_CODE(authHiddenEmail),
    VELLORA_CODE(authPasswordRequired),
    VELLORA_CODE(authPasswordTooShort),
    VELLORA_CODE(authNameTooLong),
    VELLORA_CODE(authOtpRequired),
    VELLORA_CODE(authPasswordMismatch),
    VELLORA_CODE(authNotLoggedIn),
    VELLORA_CODE(authAppleCredentialMissing),
    VELLORA_CODE(authAppleFailed),
    VELLORA_CODE(authGoogleCredentialMissing),
    VELLORA_CODE(authGoogleFailed),
    VELLORA_CODE(authWechatUnavailable),
    VELLORA_CODE(authWechatNotInstalled),
    VELLORA_CODE(authWechatCredentialMissing),
    VELLORA_CODE(authWechatFailed),
    VELLORA_CODE(authOtpSendFailed),
    VELLORA_CODE(authEmailRegistered),
    VELLORA_CODE(authBadCredentials),
    VELLORA_CODE(authRegisterFailed),
    VELLORA_CODE(authServiceUnavailable),
    VELLORA_CODE(authOtpInvalid),
    VELLORA_CODE(authOtpTooFrequent),
    VELLORA_CODE(authServerMessage),
    VELLORA_CODE(authOtpFailed),
    VELLORA_CODE(authRegisterFallback),
    VELLORA_CODE(authLoginFallback),
    VELLORA_CODE(authResetPasswordFailed),
    VELLORA_CODE(accountDeleteFailed),
    VELLORA_CODE(accountDeleteUnsupported),
    VELLORA_CODE(todoNotFound),
};

#undef VELLORA_CODE

static_assert(s_codeNames.size() == static_cast<size_t>(AppErrorCode::todoNotFound) + 1,
              "every AppErrorCode needs a name");

} // namespace

const QList<AppErrorCode> &allAppErrorCodes()
{
    // Filled once, on the first call, and kept until the process ends, so the returned reference
    // stays valid.
    static const QList<AppErrorCode> codes = [] {
        QList<AppErrorCode> list;
        for (const auto &entry : s_codeNames)
            list.append(entry.code);
        return list;
    }();
    return codes;
}

QString appErrorCodeName(AppErrorCode code)
{
    const auto index = static_cast<size_t>(code);
    // Catches a table entry out of order, but only in builds with assertions enabled.
    Q_ASSERT(index < s_codeNames.size() && s_codeNames[index].code == code);
    return QString::fromUtf16(s_codeNames[index].name);
}

std::optional<AppErrorCode> appErrorCodeFromName(QStringView name)
{
    for (const auto &entry : s_codeNames) {
        if (name == QStringView(entry.name))
            return entry.code;
    }
    return std::nullopt;
}

QString appErrorCodeDescription(AppErrorCode code)
{
    return QStringLiteral("AppErrorCode.") + appErrorCodeName(code);
}

// The bytes are made from m_text because message has already been moved from; m_text must
// therefore be initialised first.
VelloraException::VelloraException(QString message)
    : m_text(std::move(message))
    , m_utf8(m_text.toUtf8())
{}

const char *VelloraException::what() const noexcept
{
    // Points into the exception's own bytes, so it must not be used after the exception is gone.
    return m_utf8.constData();
}

AppError::AppError(AppErrorCode code, std::optional<QString> message)
    : VelloraException(message.value_or(appErrorCodeName(code)))
    , m_code(code)
    , m_message(std::move(message))
{}

// Gives the code's name even when a message was passed in.
QString AppError::toString() const
{
    return appErrorCodeName(m_code);
}

QString exceptionText(const std::exception &error)
{
    // The application's own exceptions hand over their QString directly; the what() of others is
    // read as UTF-8.
    if (const auto *own = dynamic_cast<const VelloraException *>(&error))
        return own->text();
    return QString::fromUtf8(error.what());
}

} // namespace vellora
