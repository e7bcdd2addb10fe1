/*
 * Shows Qt's open and save dialogs and hands the chosen path back through a coroutine. Both
 * choosers set up a dialog and pass it to one shared runner, which opens it, waits on a promise,
 * reads the selection and then schedules the dialog's deletion. A cancelled dialog, a destroyed
 * one and an empty selection all give no value.
 */
#include "platform/qt_file_dialogs.h"

#include <QCoroFuture>

#include <QFileDialog>
#include <QPromise>

#include <memory>

namespace vellora {

QtFileDialogs::QtFileDialogs(QWidget *parent)
    : m_parent(parent)
    , m_hasParent(parent != nullptr)
{}

bool QtFileDialogs::parentGone() const
{
    // The tracked pointer is null both after the parent's destruction and when no parent was
    // given. The flag tells the two apart, so an instance without a parent still shows its
    // dialogs.
    return m_hasParent && !m_parent;
}

QString QtFileDialogs::nameFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    // For {"png", "jpg"} this gives "PNG/JPG (*.png *.jpg)".
    return QStringLiteral("%1 (%2)").arg(extensions.join(u'/').toUpper(), patterns.join(u' '));
}

QCoro::Task<std::optional<QString>> QtFileDialogs::chooseSaveFile(QString title, QString proposedName,
                                                                  QStringList extensions)
{
    if (parentGone())
        co_return std::nullopt;
    auto *dialog = new QFileDialog(m_parent, title);
    dialog->setObjectName(QStringLiteral("file-dialog-save"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter(extensions));
    dialog->selectFile(proposedName);
    auto shown = run(dialog);
    co_return co_await std::move(shown);
}

QCoro::Task<std::optional<QString>> QtFileDialogs::chooseOpenFile(QString title, QStringList extensions)
{
    if (parentGone())
        co_return std::nullopt;
    auto *dialog = new QFileDialog(m_parent, title);
    dialog->setObjectName(QStringLiteral("file-dialog-open"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(extensions));
    auto shown = run(dialog);
    co_return co_await std::move(shown);
}

QCoro::Task<std::optional<QString>> QtFileDialogs::run(QFileDialog *dialog)
{
    QPointer<QFileDialog> guard(dialog);
    // Settles once: with the dialog's result, or as rejected when the dialog is destroyed first
    // (with its parent window, or by anyone). Awaiting a QFuture resumes on a later turn of the
    // event loop, so nothing here runs inside the destructor that took the dialog away.
    auto closed = std::make_shared<QPromise<int>>();
    closed->start();
    const auto settle = [closed](int result) {
        // Closing settles the promise first, and the later deletion calls this again through
        // destroyed; the check keeps that second call from adding another result.
        if (closed->future().isFinished())
            return;
        closed->addResult(result);
        closed->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, settle);
    QObject::connect(dialog, &QObject::destroyed, dialog, [settle] { settle(QDialog::Rejected); });
    dialog->open();
    QFuture<int> answer = closed->future();
    const int result = co_await answer;
    // The dialog can be destroyed between the settling and this resumption, so even an accepted
    // result is dropped once the pointer is null.
    if (!guard)
        co_return std::nullopt;
    const QStringList chosen = guard->selectedFiles();
    // The selection is copied before this, and the dialog is released here whether it was accepted
    // or not.
    guard->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace vellora
