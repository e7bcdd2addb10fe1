#pragma once

#include "core/errors.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <exception>
#include <optional>

namespace vellora {

// The fixed text of a code in one language; none for authServerMessage, whose text is the
// error's own message.
std::optional<QString> appErrorText(AppErrorCode code, bool chinese);

// The seconds to wait that a refusal for too many code requests carries as its detail (the
// account service puts the backend's Retry-After there), when it carries any.
std::optional<int> otpRetryAfterSeconds(const AppError &error);

// The sentence a user reads for a failure, in the language of `l10n`.
// - An AppError gives its code's text (its message is not shown), except authServerMessage,
//   which gives the message (on an English screen as engineTextForScreen gives it: the English
//   part of a message in both languages), or the empty text when there is none, and
//   authOtpTooFrequent with the seconds to wait, which names them.
// - A text that is exactly a code's name (letter case included) gives that code's text;
//   "authServerMessage" as a name has no message and gives the fallback.
// - Anything else (another exception, no error, a name of no code) gives `fallback`.
QString localizedAppError(const AppLocalizations &l10n, const AppError &error, const QString &fallback = {});
QString localizedAppError(const AppLocalizations &l10n, const QString &codeName, const QString &fallback = {});
QString localizedAppError(const AppLocalizations &l10n, const std::exception &error, const QString &fallback = {});
// For catch (...) sites.
QString localizedAppError(const AppLocalizations &l10n, const std::exception_ptr &error, const QString &fallback = {});

} // namespace vellora
