#pragma once

#include "domain/todo/todo.h"

#include <QCoroTask>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace vellora {

class ColdArchiveController;
class ListCatalogue;
class NimboPreferences;
class SettingsTile;
class TodoController;

// The root's operations behind the local data card. Export: the written path, none when the save
// dialog was cancelled. Import: the number of to-dos after the merge, none when the open dialog was
// cancelled; a rejected file throws. Restore and delete act on one archived to-do.
struct LocalDataOperations
{
    std::function<QCoro::Task<std::optional<QString>>()> exportData{};
    std::function<QCoro::Task<std::optional<qsizetype>>()> importData{};
    std::function<QCoro::Task<void>(Todo)> restoreArchived{};
    std::function<QCoro::Task<void>(Todo)> deleteArchived{};
};

// More archived to-dos than automatic archiving keeps.
inline constexpr qsizetype kLocalArchiveLimit = 20000;

// The archive row's subtitle for `count` archived to-dos: the count, or the full-archive note from
// the limit on.
QString archivedCountText(bool chinese, qsizetype count);

// The content of the settings page's "Local Data" card (a card of rows): the backup export and import with their
// hints, and the row that opens the cold archive with its live count. It only starts the work (the
// root's operations) and reports each outcome in a snack bar of its page, as long as it is still
// there.
class LocalDataSection final : public QWidget
{
    Q_OBJECT

public:
    LocalDataSection(const ListCatalogue &catalogue, const NimboPreferences &nimbo, TodoController &todos,
                     ColdArchiveController &archive, LocalDataOperations operations, QWidget *parent = nullptr);

    // Texts in the language and the archive count as they are now.
    void refresh(bool chinese);

    // Export, then "已导出：" + path, "已取消导出" or "导出失败：" + why.
    QCoro::Task<void> runExportData();
    // The question first (anything but "导入" ends it), then the import and its snack bar.
    QCoro::Task<void> runImportData();
    // The archive sheet: restore as it is, delete after its question.
    QCoro::Task<void> openArchive();
    // The delete question; only "删除" deletes.
    QCoro::Task<void> confirmDeleteArchived(Todo todo);

    SettingsTile *archiveRow() const { return m_archiveRow; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshIcons();

    QPointer<const ListCatalogue> m_settings;
    QPointer<const NimboPreferences> m_nimbo;
    QPointer<TodoController> m_todos;
    QPointer<ColdArchiveController> m_archive;
    const LocalDataOperations m_operations;
    bool m_chinese = true;
    QLabel *m_hint;
    QPushButton *m_export;
    QPushButton *m_import;
    QLabel *m_mergeHint;
    SettingsTile *m_archiveRow;
};

} // namespace vellora
