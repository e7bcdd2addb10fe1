#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vellora {

// The system clipboard as plain text, read and written asynchronously so that a platform whose
// clipboard answers late never blocks a screen. Screens get one handed in; tests hand in a fake.
class PlainTextClipboard
{
public:
    virtual ~PlainTextClipboard() = default;

    // The text on the clipboard, or none when it holds no text.
    virtual QCoro::Task<std::optional<QString>> readText() = 0;
    virtual QCoro::Task<void> writeText(QString text) = 0;

    // The application's clipboard (QGuiApplication::clipboard()), plain text only.
    static PlainTextClipboard &system();
};

} // namespace vellora
