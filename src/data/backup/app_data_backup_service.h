#pragma once

#include "core/date_time.h"
#include "core/file_dialogs.h"
#include "domain/backup/app_data_backup.h"

#include <QCoroTask>

#include <QString>

#include <optional>

namespace vellora {

// Export and import of backup files through the platform's file dialogs. Holds no state of its
// own: one instance serves every call.
class AppDataBackupService
{
public:
    static const QString kExportDialogTitle;
    static const QString kEnglishExportDialogTitle;

    AppDataBackupService(FileDialogs &dialogs, const Clock &clock);

    // "vellora-backup-YYYYMMDD-HHMM.json" from the local time of `exportedAt`.
    static QString proposedFileName(const DateTime &exportedAt);
    // The path with ".json" appended unless it already ends in it, in any letter case.
    static QString withJsonExtension(const QString &path);

    // The written file's path, or none when the user cancelled. Writes UTF-8 JSON indented by two
    // blanks, replacing the chosen file atomically; a failed write throws StateError. The save
    // dialog's title is in Chinese or English.
    QCoro::Task<std::optional<QString>> exportToFile(AppDataBackup backup, bool chinese = true);
    // The backup read from the chosen file, or none when the user cancelled. A file that cannot be
    // read throws StateError, malformed UTF-8 or JSON throws FormatError, and a file the program
    // refuses throws AppDataBackupRejected.
    QCoro::Task<std::optional<AppDataBackup>> importFromFile();

    // The file's own steps, without dialogs.
    static void writeFile(const QString &path, const AppDataBackup &backup);
    static AppDataBackup readFile(const QString &path, const Clock &clock);

private:
    FileDialogs &m_dialogs;
    const Clock &m_clock;
};

} // namespace vellora
