/*
 * Shares and stores images on the desktop: sharing hands the picture to the clipboard hook, while
 * the other two paths write image files, one into a temp folder and one where the user chooses.
 * Both writers end in one routine that creates the folder and then replaces the file as a whole.
 * The constructor fills in the clipboard, temp folder and clock hooks when they are absent; the
 * replace question may stay unset.
 */
#include "platform/share/system_share_gateway.h"

#include "core/errors.h"
#include "core/text.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

namespace vellora {

namespace {

bool endsWithPng(const QString &name)
{
    return name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
}

} // namespace

DesktopShareGateway::DesktopShareGateway(FileDialogs &dialogs, Hooks hooks)
    : m_dialogs(dialogs)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.copyImage) {
        m_hooks.copyImage = [](const QImage &image) { QGuiApplication::clipboard()->setImage(image); };
    }
    if (m_hooks.tempFolder.isEmpty())
        m_hooks.tempFolder = QDir::tempPath() + QStringLiteral("/vellora");
    if (!m_hooks.nowMs)
        m_hooks.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QCoro::Task<ShareOutcome> DesktopShareGateway::shareImage(QString path, std::optional<QRect>, QString)
{
    QImage image(path);
    if (image.isNull())
        throw StateError(QStringLiteral("The image to share cannot be read: ") + path);
    m_hooks.copyImage(image);
    co_return ShareOutcome::shared;
}

QCoro::Task<QString> DesktopShareGateway::createTempImageFile(QByteArray bytes, QString prefix)
{
    // With the prefix "card" and a clock at 1700000000000 the file is named
    // "card_1700000000000.png".
    const QString path =
        m_hooks.tempFolder + u'/' + prefix + u'_' + QString::number(m_hooks.nowMs()) + QStringLiteral(".png");
    writeImageFile(path, bytes);
    co_return path;
}

QCoro::Task<std::optional<QString>> DesktopShareGateway::saveImage(QByteArray bytes, QString title, QString fileName)
{
    // The check ignores case: "a.PNG" stays as it is, while "a.jpg" becomes "a.jpg.png".
    if (!endsWithPng(fileName))
        fileName += QStringLiteral(".png");
    QCoro::Task<std::optional<QString>> choosing =
        m_dialogs.chooseSaveFile(std::move(title), std::move(fileName), {QStringLiteral("png")});
    std::optional<QString> chosen = co_await std::move(choosing);
    // A path of blanks alone counts as cancelled; any other path is used untrimmed.
    if (!chosen || trimText(*chosen).isEmpty())
        co_return std::nullopt;
    QString path = *chosen;
    if (!endsWithPng(path)) {
        path += QStringLiteral(".png");
        // The dialog asked about the name without the extension, not about this file.
        if (QFileInfo::exists(path)) {
            // With no way to ask, the existing file is kept and the save ends as if cancelled.
            if (!m_hooks.confirmReplace)
                co_return std::nullopt;
            QCoro::Task<bool> asking = m_hooks.confirmReplace(path);
            if (!co_await std::move(asking))
                co_return std::nullopt;
        }
    }
    writeImageFile(path, bytes);
    co_return path;
}

void DesktopShareGateway::writeImageFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw StateError(QStringLiteral("Cannot create the folder ") + info.absolutePath());
    // QSaveFile writes to a temporary file that commit() moves over the target, so a failed open,
    // a short write or a failed commit leaves an earlier file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StateError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString());
}

} // namespace vellora
