#include "platform/qt_file_dialogs.h"

#include <QCoroSignal>

#include <QFileDialog>

namespace vellora {

QtFileDialogs::QtFileDialogs(QWidget *parent)
    : m_parent(parent)
{}

QString QtFileDialogs::nameFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    return QStringLiteral("%1 (%2)").arg(extensions.join(u'/').toUpper(), patterns.join(u' '));
}

QCoro::Task<std::optional<QString>> QtFileDialogs::chooseSaveFile(QString title, QString proposedName,
                                                                  QStringList extensions)
{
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
    dialog->open();
    auto closed = qCoro(dialog, &QFileDialog::finished);
    const int result = co_await std::move(closed);
    // Gone with its parent window: nothing was chosen.
    if (!guard)
        co_return std::nullopt;
    const QStringList chosen = guard->selectedFiles();
    guard->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace vellora
