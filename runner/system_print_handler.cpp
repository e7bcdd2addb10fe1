/*
 * Turns a page of HTML into a print job behind the system's print dialog. A call enters through
 * handler(), which hands it to handle(); that checks the arguments, waits for the panel's answer
 * without blocking the event loop, and only then lets renderHtml() draw on the printer the dialog
 * has set up. adaptForTextDocument() first rewrites the markup QTextDocument can't show. Calls
 * share the panel, m_generation and m_pending, which together let a newer call take over from one
 * still waiting.
 */
#include "runner/system_print_handler.h"

#include "core/text.h"

#include <QAbstractTextDocumentLayout>
#include <QCoroSignal>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QVariantMap>

namespace vellora::runner {

QCoro::Task<bool> QtPrintPanel::ask(QWidget *window, QPrinter *printer)
{
    // The dialog deletes itself once closed, and m_dialog is a QPointer that turns null with it. A
    // later cancel() then finds nothing to close instead of a dangling pointer.
    auto *dialog = new QPrintDialog(printer, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_dialog = dialog;
    dialog->open();
    // open() returns at once and the user's answer comes later through the event loop, so waiting
    // for finished after opening misses nothing.
    const int result = co_await qCoro(dialog, &QDialog::finished);
    co_return result == QDialog::Accepted;
}

// reject() makes the dialog emit finished with a result other than Accepted, so the ask() still
// waiting on it resumes and answers false.
void QtPrintPanel::cancel()
{
    if (auto *dialog = qobject_cast<QDialog *>(m_dialog.data()))
        dialog->reject();
}

SystemPrintHost::SystemPrintHost(std::shared_ptr<PrintPanel> panel, QPointer<QWidget> window)
    : m_panel(std::move(panel))
    , m_window(std::move(window))
{}

QString SystemPrintHost::text(const char16_t *chinese, const char16_t *english) const
{
    return QString::fromUtf16(!m_chinese || m_chinese() ? chinese : english);
}

MethodHandler SystemPrintHost::handler(std::shared_ptr<SystemPrintHost> host)
{
    // The call keeps the host alive while its dialog is open, even when the handler is removed.
    return [host = std::move(host)](MethodCall call) -> QCoro::Task<MethodResult> {
        // A lambda's captures live in the lambda, not in the coroutine's frame. This copy is in
        // the frame and so lasts until the call is answered.
        const std::shared_ptr<SystemPrintHost> keep = host;
        QCoro::Task<MethodResult> handling = keep->handle(std::move(call));
        co_return co_await std::move(handling);
    };
}

QCoro::Task<MethodResult> SystemPrintHost::handle(MethodCall call)
{
    if (call.method != QStringLiteral("printHtml"))
        co_return MethodResult::notImplemented();
    const QVariantMap arguments = call.arguments.toMap();
    const QVariant html = arguments.value(QStringLiteral("html"));
    // toMap() gives an empty map for other types, so the type of the arguments is checked as well.
    // An empty "html" string passes, while a missing one or a number is BAD_ARGS.
    if (call.arguments.typeId() != QMetaType::QVariantMap || html.typeId() != QMetaType::QString)
        co_return MethodResult::error(QStringLiteral("BAD_ARGS"), text(u"缺少打印内容。", u"Nothing to print."));
    const QVariant name = arguments.value(QStringLiteral("jobName"));
    const QString trimmed = name.typeId() == QMetaType::QString ? trimText(name.toString()) : QString();
    // The job's name shows in the print queue and as the name of a printed file.
    m_jobName = trimmed.isEmpty() ? text(u"清单", u"List") : trimmed;
    if (!m_window)
        co_return MethodResult::error(QStringLiteral("NO_WINDOW"),
                                      text(u"无法打开打印窗口。", u"Can't open the print window."));

    // A newer call replaces the pending one: its dialog closes and it answers nothing.
    const quint64 generation = ++m_generation;
    // The number has to go up before cancel(): the older call may resume as soon as its dialog
    // closes, and must already find itself outdated.
    if (m_pending)
        m_panel->cancel();
    m_pending = true;
    const std::shared_ptr<PrintPanel> panel = m_panel;
    // Owned by this coroutine, because both the dialog and the rendering after it use the printer
    // across the wait.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36), QPageLayout::Point));
    printer->setDocName(m_jobName);
    QCoro::Task<bool> asking = panel->ask(m_window, printer.get());
    const bool accepted = co_await std::move(asking);
    // An outdated call leaves before touching m_pending, which by now belongs to the newer call
    // and its open dialog.
    if (generation != m_generation)
        co_return MethodResult::nothing();
    m_pending = false;
    if (!accepted)
        co_return MethodResult::nothing();
    if (!renderHtml(html.toString(), *printer))
        co_return MethodResult::error(QStringLiteral("PRINT_FAILED"),
                                      text(u"无法打开系统打印。", u"Can't open system printing."));
    co_return MethodResult::nothing();
}

QString SystemPrintHost::adaptForTextDocument(const QString &html)
{
    QString adapted = html;
    // These replacements match the exact text, attribute order and quotes included. A page
    // template that writes the same element differently passes through unchanged.
    adapted.replace(QStringLiteral("<span class=\"check\"></span>"),
                    QStringLiteral("<span class=\"check\">\u2610</span>&nbsp;&nbsp;"));
    // The subtask indent as one block indent of 28 pt (renderHtml sets its width): QTextDocument
    // reads neither the compound ".item.sub" nor padding.
    adapted.replace(QStringLiteral("<div class=\"item sub\">"),
                    QStringLiteral("<div style=\"margin-top: 6pt; margin-bottom: 6pt; -qt-block-indent: 1\">"));
    // The family this desktop has under the name the page asks for.
    adapted.replace(QStringLiteral("\"Noto Sans SC\", sans-serif"),
                    QStringLiteral("\"Noto Sans SC\", \"Noto Sans CJK SC\", sans-serif"));
    return adapted;
}

bool SystemPrintHost::renderHtml(const QString &html, QPrinter &printer)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    QTextDocument document;
    // Set before the HTML is loaded, so that font sizes in points are laid out at the printer's
    // resolution rather than the screen's.
    document.documentLayout()->setPaintDevice(&printer);
    // Points to device pixels: at 1200 dpi, 28 pt become 28 * 1200 / 72, about 467 pixels.
    document.setIndentWidth(kSubtaskIndentPt * printer.resolution() / 72.0);
    document.setHtml(adaptForTextDocument(html));
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    document.setPageSize(page.size());
    const int pages = std::max(1, document.pageCount());
    for (int i = 0; i < pages; ++i) {
        // begin() has already opened the first page, so only later ones ask for a new page.
        if (i > 0 && !printer.newPage())
            return false;
        painter.save();
        // The document is one tall strip cut into pages. With a page height of 1000, page index 1
        // is the band from 1000 to 2000, moved up by 1000 to land at the top of the sheet.
        const QRectF clip(0, i * page.height(), page.width(), page.height());
        painter.translate(0, -clip.top());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip;
        context.palette.setColor(QPalette::Text, Qt::black);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    // Ending the painter finishes the job, so a failure may show only now; the printer's state is
    // read after it for the same reason.
    if (!painter.end())
        return false;
    return printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

} // namespace vellora::runner
