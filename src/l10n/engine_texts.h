#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace vellora {

// The sentences the services and stores say only in Chinese (the Nimbo engine, the workspace
// access, printing, the account and sign-in services, sync, backup files) stay as they are where
// they are made; a screen shows a known one in its own language when it shows it.

// The English form of a known sentence (blanks around ignored). A text our server writes in both
// languages at once (an optional "CODE: ", the Chinese, then an English sentence) gives the code
// and its English part. None for any other text.
std::optional<QString> englishEngineText(const QString &text);

// What a screen shows for such a text: in Chinese the text, in English its English form when it
// has one, else the text.
QString engineTextForScreen(const QString &text, bool chinese);

// What a screen shows for a failure: an AppError's catalogue text (localizedAppError), any other
// error's own text through engineTextForScreen, `unknown` for what is not a std::exception.
QString failureTextForScreen(bool chinese, const std::exception_ptr &error, const QString &unknown);

} // namespace vellora
