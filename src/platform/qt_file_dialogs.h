#pragma once

#include "core/file_dialogs.h"

#include <QPointer>
#include <QWidget>

class QFileDialog;

namespace vellora {

// The open and save dialogs as Qt file dialogs, window-modal over `parent`. A dialog that goes
// away unanswered (with its parent window, say) answers none; so does every dialog asked for
// once the parent is gone.
class QtFileDialogs final : public FileDialogs
{
public:
    explicit QtFileDialogs(QWidget *parent = nullptr);

    QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString proposedName,
                                                       QStringList extensions) override;
    QCoro::Task<std::optional<QString>> chooseOpenFile(QString title, QStringList extensions) override;

    // "JSON (*.json)" for {"json"}.
    static QString nameFilter(const QStringList &extensions);

private:
    // Shows the dialog without a nested event loop and waits for it to close.
    static QCoro::Task<std::optional<QString>> run(QFileDialog *dialog);

    bool parentGone() const;

    QPointer<QWidget> m_parent;
    bool m_hasParent;
};

} // namespace vellora
