#include "ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vellora {

namespace {

class SystemClipboard final : public PlainTextClipboard
{
public:
    QCoro::Task<std::optional<QString>> readText() override
    {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        if (!data || !data->hasText())
            co_return std::nullopt;
        // Only the plain text: rich content on the clipboard is never taken as markup.
        co_return data->text();
    }

    QCoro::Task<void> writeText(QString text) override
    {
        QGuiApplication::clipboard()->setText(text);
        co_return;
    }
};

} // namespace

PlainTextClipboard &PlainTextClipboard::system()
{
    static SystemClipboard clipboard;
    return clipboard;
}

} // namespace vellora
