#pragma once

#include "core/method_channel.h"

#include <QCoroTask>

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace vellora::runner {

// The print dialog: shown for `printer`, window-modal on `window`; true when the user chose to
// print (the printer then holds the choices). Tests hand in a fake.
class PrintPanel
{
public:
    virtual ~PrintPanel() = default;
    virtual QCoro::Task<bool> ask(QWidget *window, QPrinter *printer) = 0;
    // Closes an open dialog as cancelled (a newer job replaces it).
    virtual void cancel() = 0;
};

// QPrintDialog, opened with open() and awaited through its finished signal.
class QtPrintPanel final : public PrintPanel
{
public:
    QCoro::Task<bool> ask(QWidget *window, QPrinter *printer) override;
    void cancel() override;

private:
    QPointer<QWidget> m_dialog;
};

// Handler of the print channel. "printHtml" ({"html": text, "jobName": text?}) prints the page on
// A4 with 36 pt margins after the print dialog; it answers nothing once the dialog closed (printed
// or cancelled) or a newer call replaced it, and an error when the page cannot be printed.
class SystemPrintHost
{
public:
    static constexpr double kSubtaskIndentPt = 28;

    SystemPrintHost(std::shared_ptr<PrintPanel> panel, QPointer<QWidget> window);

    // Whether the error messages are Chinese, asked at each call (the app's language setting);
    // Chinese until one is set.
    void setLanguageSource(std::function<bool()> chinese) { m_chinese = std::move(chinese); }

    // For the channel registry; the handler keeps `host` alive.
    static MethodHandler handler(std::shared_ptr<SystemPrintHost> host);
    QCoro::Task<MethodResult> handle(MethodCall call);

    // The title of the last job ("清单" until the first call).
    const QString &jobName() const { return m_jobName; }

    // The page as QTextDocument prints it: the check boxes become a drawn square's character and
    // the subtask indent a margin, since it knows neither borders on inline boxes nor flex layout.
    static QString adaptForTextDocument(const QString &html);
    // Lays the page out on the printer's paint rectangle and draws it page by page; false when the
    // printer cannot be painted on or a page cannot be started.
    static bool renderHtml(const QString &html, QPrinter &printer);

private:
    QString text(const char16_t *chinese, const char16_t *english) const;

    std::shared_ptr<PrintPanel> m_panel;
    QPointer<QWidget> m_window;
    std::function<bool()> m_chinese;
    QString m_jobName;
    // Each call takes the next number; an older call seeing a newer one answers nothing.
    quint64 m_generation = 0;
    bool m_pending = false;
};

} // namespace vellora::runner
