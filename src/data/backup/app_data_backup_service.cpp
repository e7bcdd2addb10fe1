/*
 * Moves a backup between memory and a JSON file the user picks. Export gets a path from the save
 * dialog, completes its extension and hands the backup to the writer; import gets a path from the
 * open dialog and passes it to the reader, which checks file access, encoding, syntax and object
 * shape before the backup type decodes the content. A cancelled dialog ends either way with no
 * value, while failures travel as exceptions through the coroutine. The dialogs and the clock are
 * held by reference, so both must outlive the service and its running tasks.
 */
#include "data/backup/app_data_backup_service.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace vellora {

namespace {

const QStringList s_extensions{QStringLiteral("json")};

} // namespace

const QString AppDataBackupService::kExportDialogTitle = QStringLiteral("导出青禾小簿数据");
const QString AppDataBackupService::kEnglishExportDialogTitle = QStringLiteral("Export Plumo List Data");

AppDataBackupService::AppDataBackupService(FileDialogs &dialogs, const Clock &clock)
    : m_dialogs(dialogs)
    , m_clock(clock)
{}

QString AppDataBackupService::proposedFileName(const DateTime &exportedAt)
{
    // An export at 08:05 local time on 14 March 2026 proposes "vellora-backup-20260314-0805.json";
    // a second one in the same minute proposes the same name.
    const DateTime local = exportedAt.toLocal();
    return QStringLiteral("vellora-backup-%1-%2.json")
        .arg(local.date().toString(u"yyyyMMdd"), local.time().toString(u"HHmm"));
}

QString AppDataBackupService::withJsonExtension(const QString &path)
{
    if (path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".json");
}

void AppDataBackupService::writeFile(const QString &path, const AppDataBackup &backup)
{
    // Through a temporary file, so a failed write leaves an older file of that name as it was.
    QSaveFile file(path);
    const QByteArray bytes = json::toFileBytes(backup.toJson());
    // A short write stops before the commit, and a QSaveFile destroyed without a commit discards
    // its temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StateError(QStringLiteral("The backup file could not be written: %1").arg(file.errorString()));
}

AppDataBackup AppDataBackupService::readFile(const QString &path, const Clock &clock)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("The backup file could not be opened: %1").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StateError(QStringLiteral("The backup file could not be read: %1").arg(file.errorString()));

    // Stateless makes a sequence cut off at the end of the file an error, instead of holding it
    // back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // Asked only now because decode is lazy: the conversion runs when its result is turned into
    // the QString above.
    if (decoder.hasError())
        throw FormatError(QStringLiteral("The backup file is not UTF-8 text"));
    const Json value = json::parse(text);
    if (!value.is_object())
        throw AppDataBackupRejected(AppDataBackup::kInvalidFileMessage);
    return AppDataBackup::fromJson(value, clock);
}

QCoro::Task<std::optional<QString>> AppDataBackupService::exportToFile(AppDataBackup backup, bool chinese)
{
    auto choose = m_dialogs.chooseSaveFile(chinese ? kExportDialogTitle : kEnglishExportDialogTitle,
                                           proposedFileName(backup.exportedAt), s_extensions);
    const std::optional<QString> chosen = co_await std::move(choose);
    // Blanks alone count as cancelled, since the extension step would otherwise make a file name
    // out of them.
    if (!chosen || trimText(*chosen).isEmpty())
        co_return std::nullopt;
    const QString path = withJsonExtension(*chosen);
    writeFile(path, backup);
    qCInfo(lcData) << "Backup exported";
    co_return path;
}

QCoro::Task<std::optional<AppDataBackup>> AppDataBackupService::importFromFile()
{
    auto choose = m_dialogs.chooseOpenFile(QString(), s_extensions);
    const std::optional<QString> chosen = co_await std::move(choose);
    if (!chosen || chosen->isEmpty())
        co_return std::nullopt;
    co_return readFile(*chosen, m_clock);
}

} // namespace vellora
