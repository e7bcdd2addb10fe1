/*
 * Turns error codes and caught errors into a sentence in the user's language. The
 * localizedAppError overloads narrow the input step by step: an exception_ptr is rethrown as a
 * std::exception, that is cast to AppError, and the AppError overload chooses between the server's
 * wording, a countdown, the catalogue and the caller's fallback. The overload for a code name has
 * no error object, so it knows only the catalogue and the fallback. Server wording passes through
 * engineTextForScreen, while failureTextForScreen calls back into this code with an already
 * translated fallback.
 */
#include "l10n/error_texts.h"

#include "core/app_constants.h"
#include "l10n/engine_texts.h"

namespace vellora {

namespace {

// A code's Chinese and English text. The two account-deletion texts put the support address
// between the first and the second fragment.
struct TextPair
{
    // Null means the code has no fixed sentence, which appErrorText reports as none; an empty
    // string would count as a text and be shown.
    const char *zh;
    const char *en;
    // Non-null only for texts that carry the support address, and that is the sign for
    // appErrorText to insert it. Set both languages or neither, or one of them ends at the first
    // fragment.
    const char *zhAfterEmail = nullptr;
    const char *enAfterEmail = nullptr;
};

// No default branch: a code added without a text is a compiler warning (an error in CI).
TextPair textPair(AppErrorCode code)
{
    switch (code) {
    case AppErrorCode::notLoggedIn:
        return {"请先登录同步账户。", "Sign in to your sync account first."};
    case AppErrorCode::syncAlreadyRunning:
        return {"已有同步进行中，请稍后再试。", "A sync is already in progress. Please try again later."};
    case AppErrorCode::workspacePathEmpty:
        return {"工作区路径不能为空。", "The workspace path cannot be empty."};
    case AppErrorCode::workerNoWorkspace:
        return {"Worker 未绑定本机工作区。", "The Worker has no local workspace bound."};
    case AppErrorCode::workerNotFound:
        return {"找不到要更新的 Worker。", "The Worker to update was not found."};
    case AppErrorCode::workerNameEmptyOrTooLong:
        // Limits like this 40 are typed into both sentences as digits. When a limit changes, the
        // Chinese and the English text have to be edited with it.
        return {"Worker 名称不能为空，且不超过 40 字。", "Worker name cannot be empty or longer than 40 characters."};
    case AppErrorCode::workerPromptTooLong:
        return {"专属提示词过长（最多 4000 字）。", "Custom prompt is too long (max 4000 characters)."};
    case AppErrorCode::workerNameDuplicate:
        return {"已存在同名 Worker。", "A Worker with this name already exists."};
    case AppErrorCode::nimboNameTooLong:
        return {"名字不能超过 12 个字。", "Name cannot be longer than 12 characters."};
    case AppErrorCode::categoryNameInvalid:
        return {"分类名称不能为空、不能超过 20 个字符且不可重复。",
                "Category name cannot be empty, longer than 20 characters, or duplicated."};
    case AppErrorCode::todoTitleTooLong:
        return {"待办标题不能超过 100 个字符。", "To-do title cannot be longer than 100 characters."};
    case AppErrorCode::todoNoteTooLong:
        return {"待办备注不能超过 280 个字符。", "To-do note cannot be longer than 280 characters."};
    case AppErrorCode::todoSubtaskTitleTooLong:
        return {"子步骤标题不能超过 60 个字符。", "Step title cannot be longer than 60 characters."};
    case AppErrorCode::estimatedPomodorosOutOfRange:
        return {"预计番茄需在 1 至 12 个之间。", "Estimated pomodoros must be between 1 and 12."};
    case AppErrorCode::nimboGoalTooLong:
        return {"执行目标不能超过 2000 个字符。", "The task goal cannot be longer than 2000 characters."};
    case AppErrorCode::syncQuotaListExceeded:
        return {"云端清单已达上限（100 个），归档或删除后再新建。",
                "Cloud lists reached the limit (100). Archive or delete some, then create again."};
    case AppErrorCode::storageQuotaNearFull:
        return {"云端空间快满了，建议归档或删除旧待办。",
                "Cloud storage is almost full. Archive or delete old to-dos."};
    case AppErrorCode::storageQuotaExceeded:
        return {
            "云端空间已满，暂时只接收其它设备的改动；清理后可继续上传。",
            "Cloud storage is full. Only changes from your other devices are received now; clean up to upload again."};
    case AppErrorCode::nimboBlockedByStorageFull:
        return {"云端空间已满，暂时不能派活。清理旧数据后可继续。",
                "Cloud storage is full, so dispatching is paused. Clean up old data to continue."};
    case AppErrorCode::coldArchiveFull:
        return {"本机归档已满（20000 条），删除旧归档后再归档。",
                "Local archive is full (20000). Delete old archive items, then archive again."};
    case AppErrorCode::groupNameEmptyOrTooLong:
        return {"分组名称不能为空且不能超过 40 个字符。", "Group name cannot be empty or longer than 40 characters."};
    case AppErrorCode::categoryNotFound:
        return {"清单不存在。", "The list does not exist."};
    case AppErrorCode::groupNotFound:
        return {"分组不存在。", "The group does not exist."};
    case AppErrorCode::groupNameDuplicate:
        return {"分组名称不可重复。", "Group names cannot be duplicated."};
    case AppErrorCode::builtInGroupNotDeletable:
        return {"内置分组不可删除。", "Built-in groups cannot be deleted."};
    case AppErrorCode::authInvalidEmail:
        return {"请输入有效的邮箱地址。", "Enter a valid email address."};
    case AppErrorCode::authHiddenEmail:
        return {"请填写常用邮箱，不能使用 Apple 隐藏邮箱。",
                "Use an email you can access; Apple Hide My Email cannot be used."};
    case AppErrorCode::authPasswordRequired:
        return {"请输入密码。", "Enter your password."};
    case AppErrorCode::authPasswordTooShort:
        return {"密码至少需要 8 位。", "Password must be at least 8 characters."};
    case AppErrorCode::authNameTooLong:
        return {"昵称不能超过 32 个字符。", "Nickname cannot be longer than 32 characters."};
    case AppErrorCode::authOtpRequired:
        return {"请输入验证码。", "Enter the verification code."};
    case AppErrorCode::authPasswordMismatch:
        return {"两次输入的密码不一致。", "The two passwords do not match."};
    case AppErrorCode::authNotLoggedIn:
        return {"尚未登录。", "Not signed in."};
    case AppErrorCode::authAppleCredentialMissing:
        return {"未能获取 Apple 登录凭证。", "Could not get Apple sign-in credentials."};
    case AppErrorCode::authAppleFailed:
        return {"Apple 登录失败，请稍后重试。", "Apple sign-in failed. Please try again."};
    case AppErrorCode::authGoogleCredentialMissing:
        return {"未能获取 Google 登录凭证。", "Could not get Google sign-in credentials."};
    case AppErrorCode::authGoogleFailed:
        return {"Google 登录失败，请稍后重试。", "Google sign-in failed. Please try again."};
    case AppErrorCode::authWechatUnavailable:
        return {"微信登录即将开放。", "WeChat sign-in is coming soon."};
    case AppErrorCode::authWechatNotInstalled:
        return {"未安装微信，请先安装后再试。", "WeChat is not installed. Install it and try again."};
    case AppErrorCode::authWechatCredentialMissing:
        return {"未能获取微信登录凭证。", "Could not get WeChat sign-in credentials."};
    case AppErrorCode::authWechatFailed:
        return {"微信登录失败，请稍后重试。", "WeChat sign-in failed. Please try again."};
    case AppErrorCode::authOtpSendFailed:
        return {"验证码发送失败，请稍后重试。", "Couldn't send the code. Please try again."};
    case AppErrorCode::authEmailRegistered:
        return {"该邮箱已注册，请直接登录。", "This email is already registered. Sign in instead."};
    case AppErrorCode::authBadCredentials:
        return {"邮箱或密码不正确。", "Incorrect email or password."};
    case AppErrorCode::authRegisterFailed:
        return {"注册失败，请检查邮箱与密码后重试。",
                "Registration failed. Check your email and password and try again."};
    case AppErrorCode::authServiceUnavailable:
        return {"服务暂时不可用，请稍后重试。", "Service is temporarily unavailable. Please try again later."};
    case AppErrorCode::authOtpInvalid:
        return {"验证码无效或已过期，请重新获取。", "The code is invalid or expired. Request a new one."};
    case AppErrorCode::authOtpTooFrequent:
        // The wording for a missing or unusable wait time; with a valid number of seconds
        // localizedAppError shows a countdown instead.
        return {"验证码发送过于频繁，请稍后再试。", "Too many code requests. Please try again later."};
    case AppErrorCode::authServerMessage:
        // No fixed text by design: the AppError overload answers this code from the error's
        // message before it looks here, and the code-name overload ends at its fallback.
        return {nullptr, nullptr};
    case AppErrorCode::authOtpFailed:
        return {"验证码发送或校验失败，请稍后重试。", "Couldn't send or verify the code. Please try again."};
    case AppErrorCode::authRegisterFallback:
        return {"注册失败，请稍后重试。", "Registration failed. Please try again."};
    case AppErrorCode::authLoginFallback:
        return {"登录失败，请稍后重试。", "Sign-in failed. Please try again."};
    case AppErrorCode::authResetPasswordFailed:
        return {"无法重置密码，请稍后重试。", "Could not reset the password. Please try again."};
    case AppErrorCode::accountDeleteFailed:
        // The blank before the address belongs to the first fragment and anything after it to the
        // second. The English text thus reads "or email ", the address, then ".".
        return {"删除账号失败，请稍后重试，或发邮件到 ", "Could not delete the account. Try again later, or email ",
                " 联系我们。", "."};
    case AppErrorCode::accountDeleteUnsupported:
        return {"当前同步后端不支持在应用内删除账号，请发邮件到 ",
                "This sync backend cannot delete accounts in the app. Email ", " 申请删除。", " to request deletion."};
    case AppErrorCode::todoNotFound:
        return {"待办不存在，可能已被删除。", "The to-do no longer exists; it may have been deleted."};
    }
    // Reached only by a value that matches no enumerator, such as an integer cast to the enum. It
    // then counts as a code without a text.
    return {nullptr, nullptr};
}

} // namespace

std::optional<QString> appErrorText(AppErrorCode code, bool chinese)
{
    const TextPair pair = textPair(code);
    const char *text = chinese ? pair.zh : pair.en;
    // Tested before decoding because fromUtf8 turns a null pointer into an empty QString, and
    // callers would show that blank instead of their fallback.
    if (!text)
        return std::nullopt;
    QString result = QString::fromUtf8(text);
    // True for the two account-deletion codes only; other texts are returned as decoded above.
    if (const char *after = chinese ? pair.zhAfterEmail : pair.enAfterEmail)
        result += AppConstants::supportEmail() + QString::fromUtf8(after);
    return result;
}

// The wait time travels as plain digits in the error's message. "45" gives 45, while "0", "-5",
// "soon" or no message give none, and so does "3000000000", which does not fit an int.
std::optional<int> otpRetryAfterSeconds(const AppError &error)
{
    // The message is optional, so its presence is checked here before it is dereferenced below.
    if (error.code() != AppErrorCode::authOtpTooFrequent || !error.message())
        return std::nullopt;
    bool isNumber = false;
    const int seconds = error.message()->toInt(&isNumber);
    return isNumber && seconds > 0 ? std::optional<int>(seconds) : std::nullopt;
}

// The order matters: server wording, then countdown, then catalogue, then fallback. A server
// message never reaches the fallback, even when its text is empty.
QString localizedAppError(const AppLocalizations &l10n, const AppError &error, const QString &fallback)
{
    // The server's own wording is the text; without one the user sees nothing rather than a guess.
    if (error.code() == AppErrorCode::authServerMessage)
        return engineTextForScreen(error.message().value_or(QString()), l10n.isChinese());
    // Must come before the catalogue lookup, which also has a text for this code and would hide
    // the seconds. With the message "45" the English text ends in "try again in 45 s."
    if (const std::optional<int> seconds = otpRetryAfterSeconds(error)) {
        return l10n.isChinese() ? QStringLiteral("验证码发送过于频繁，请 %1 秒后再试。").arg(*seconds)
                                : QStringLiteral("Too many code requests. Please try again in %1 s.").arg(*seconds);
    }
    // The fallback appears only for a code without a catalogue text; the caller's text never
    // replaces an existing one.
    return appErrorText(error.code(), l10n.isChinese()).value_or(fallback);
}

// For callers that hold only the name of a code. There is no message to read, so the too-frequent
// code gives its general sentence without seconds and the server-message code gives the fallback.
QString localizedAppError(const AppLocalizations &l10n, const QString &codeName, const QString &fallback)
{
    // A name that matches no code is an ordinary case, answered with the fallback and not with an
    // exception.
    const std::optional<AppErrorCode> code = appErrorCodeFromName(codeName);
    if (!code)
        return fallback;
    return appErrorText(*code, l10n.isChinese()).value_or(fallback);
}

QString localizedAppError(const AppLocalizations &l10n, const std::exception &error, const QString &fallback)
{
    // The pointer form of dynamic_cast gives null for other exception types, where the reference
    // form would throw. Passing *appError selects the AppError overload, so this does not call
    // itself again.
    if (const auto *appError = dynamic_cast<const AppError *>(&error))
        return localizedAppError(l10n, *appError, fallback);
    // The what() of a foreign exception is not read here; a caller that wants it on screen passes
    // it in as the fallback, as failureTextForScreen does.
    return fallback;
}

QString localizedAppError(const AppLocalizations &l10n, const std::exception_ptr &error, const QString &fallback)
{
    // An empty exception_ptr must not be rethrown, so it counts as having no error text.
    if (!error)
        return fallback;
    try {
        // Rethrowing is the standard way to reach the object behind an exception_ptr; the handlers
        // below take it at once, so nothing thrown here leaves the function.
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        // Caught by reference, so the object keeps its real type. A copy as std::exception would
        // be sliced, and the cast to AppError in the next overload would fail.
        return localizedAppError(l10n, caught, fallback);
    } catch (...) {
        // Takes thrown values outside the std::exception family, such as an int or a string.
        return fallback;
    }
}

} // namespace vellora
