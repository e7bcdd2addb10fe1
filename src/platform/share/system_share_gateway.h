#pragma once

#include "core/file_dialogs.h"

#include <QCoroTask>

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace vellora {

enum class ShareOutcome { shared, dismissed, unavailable };

// The seam between the share poster and the system: hand an image on, write a temporary image,
// save one where the user picks. Failures (a write that fails, a dialog error) are thrown.
class SystemShareGateway
{
public:
    virtual ~SystemShareGateway() = default;

    // The image at `path` with `text` along; `anchor` is the asking control's rectangle on screen.
    virtual QCoro::Task<ShareOutcome> shareImage(QString path, std::optional<QRect> anchor, QString text) = 0;
    // <temp folder>/<prefix>_<ms since 1970>.png, replacing a file of that name.
    virtual QCoro::Task<QString> createTempImageFile(QByteArray bytes, QString prefix) = 0;
    // The path the image was saved to, none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> saveImage(QByteArray bytes, QString title, QString fileName) = 0;
};

// This desktop has no share sheet: sharing puts the image on the clipboard (the caller says so).
// Saving goes through the save dialog, and the bytes are always written to the chosen path; when
// ".png" had to be appended and that file exists (the dialog asked about another name), the user
// is asked before it is replaced.
class DesktopShareGateway : public SystemShareGateway
{
public:
    struct Hooks
    {
        // Puts the image on the clipboard; the system clipboard by default.
        std::function<void(const QImage &)> copyImage{};
        // Asks whether the file at the path may be replaced.
        std::function<QCoro::Task<bool>(QString path)> confirmReplace{};
        // The folder of temporary images; the system's temporary folder + "/vellora" by default.
        QString tempFolder{};
        // Milliseconds since 1970; the wall clock by default.
        std::function<qint64()> nowMs{};
    };

    DesktopShareGateway(FileDialogs &dialogs, Hooks hooks);

    QCoro::Task<ShareOutcome> shareImage(QString path, std::optional<QRect> anchor, QString text) override;
    QCoro::Task<QString> createTempImageFile(QByteArray bytes, QString prefix) override;
    QCoro::Task<std::optional<QString>> saveImage(QByteArray bytes, QString title, QString fileName) override;

    // Writes the bytes to `path` (atomically, its folder made when missing); throws StateError.
    static void writeImageFile(const QString &path, const QByteArray &bytes);

private:
    FileDialogs &m_dialogs;
    Hooks m_hooks;
};

} // namespace vellora
