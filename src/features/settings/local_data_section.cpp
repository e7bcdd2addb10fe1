/*
 * Offers a backup export, a backup import and the archive sheet in one settings card. A click
 * starts a detached coroutine; for export and import it runs an operation handed in from outside
 * and folds the value, the cancelled dialog or the exception into one Outcome, which becomes the
 * snack bar's sentence. Waits followed by use of the widget go through whileAlive, because the
 * user can leave the page while a dialog is open. The labels and buttons have no text until
 * refresh is called, and the language stored there is the one later messages use.
 */
#include "features/settings/local_data_section.h"

#include "application/state/cold_archive_controller.h"
#include "application/state/list_catalogue.h"
#include "application/state/nimbo_preferences.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/lists/todo_archive_sheet.h"
#include "features/nimbo/nimbo_texts.h"
#include "l10n/engine_texts.h"
#include "ui/dialogs.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/settings_section_card.h"
#include "ui/snack_bar.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_upload{"file_upload", 0xe2c6};
constexpr MaterialIcon s_download{"file_download", 0xe2c4};
constexpr MaterialIcon s_archive{"archive", 0xe149};

QLabel *hintLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Plain text, so that the name refresh puts into the import hint is not read as markup: angle
    // brackets in it show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setSettingsHintStyle(label);
    return label;
}

// How an export or import ended: its value (none: the dialog was cancelled) or its failure.
template<typename T>
struct Outcome
{
    // At most one of the two is set: outcomeOf fills the value only once the operation has
    // returned and the failure only when it threw. Both empty means cancelled.
    std::optional<T> value{};
    std::exception_ptr failure{};
};

// Takes the operation by value, so the callable and its captures live in the coroutine frame until
// the operation ends, even if the section that held the original goes first.
template<typename T>
QCoro::Task<Outcome<T>> outcomeOf(std::function<QCoro::Task<std::optional<T>>()> operation)
{
    Outcome<T> outcome;
    try {
        // The call sits inside the try as well, so an exception thrown before there is a task to
        // await is also kept as the failure.
        QCoro::Task<std::optional<T>> running = operation();
        outcome.value = co_await std::move(running);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// The snack bar of an outcome: the failure prefix with a state error's own sentence in the
// screen's language (else the error's text), the cancelled text, or the text of the value.
template<typename T>
QString outcomeText(bool chinese, const Outcome<T> &outcome, const QString &failed, const QString &cancelled,
                    const std::function<QString(const T &)> &done)
{
    // Tested before the value: a failed outcome has no value either and would otherwise read as
    // cancelled.
    if (outcome.failure)
        return failed + failureTextForScreen(chinese, outcome.failure, zhEn(chinese, u"未知错误", u"Unknown error"));
    // Tests whether there is a value, not what it is: an import that ends with 0 records still
    // reports its count.
    return outcome.value ? done(*outcome.value) : cancelled;
}

} // namespace

// With the limit at 20000, a count of 19999 gives "19999 items (on this device only)", while 20000
// and anything above give the full-archive note.
QString archivedCountText(bool chinese, qsizetype count)
{
    if (count >= kLocalArchiveLimit)
        return zhEn(chinese, u"本机归档已满，删除旧归档后可继续自动归档。",
                    u"Local archive is full. Delete old items to keep auto-archiving.");
    return chinese ? QStringLiteral("共 %1 项（仅本机）").arg(count)
                   : QStringLiteral("%1 items (on this device only)").arg(count);
}

// The controllers are kept as QPointers, which turn null when their object is destroyed; the
// methods test them before use.
LocalDataSection::LocalDataSection(const ListCatalogue &catalogue, const NimboPreferences &nimbo, TodoController &todos,
                                   ColdArchiveController &archive, LocalDataOperations operations, QWidget *parent)
    : QWidget(parent)
    , m_settings(&catalogue)
    , m_nimbo(&nimbo)
    , m_todos(&todos)
    , m_archive(&archive)
    , m_operations(std::move(operations))
    , m_hint(hintLabel(QStringLiteral("settings-local-data-hint"), this))
    , m_export(new QPushButton(this))
    , m_import(new QPushButton(this))
    , m_mergeHint(hintLabel(QStringLiteral("settings-import-hint"), this))
    , m_archiveRow(new SettingsTile)
{
    setObjectName(QStringLiteral("settings-local-data"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // In a card of rows: everything but the archive row sits in by the row's inset, so the texts
    // line up with its title.
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(SettingsTile::inset, 0, SettingsTile::inset, 6);
    texts->setSpacing(10);
    texts->addWidget(m_hint);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_export->setObjectName(QStringLiteral("settings-export"));
    // Only the export button is given a role. The import button keeps its default look, which is
    // why refreshIcons tints its glyph with a different palette colour.
    setStyleRole(m_export, StyleRole::outlinedButton);
    m_import->setObjectName(QStringLiteral("settings-import"));
    for (QPushButton *button : {m_export, m_import}) {
        button->setMinimumHeight(40);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button, 1);
    }
    texts->addLayout(buttons);
    texts->addWidget(m_mergeHint);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    texts->addWidget(divider);
    column->addLayout(texts);

    m_archiveRow->setObjectName(QStringLiteral("settings-archived-entry"));
    m_archiveRow->setLeading(new GlyphMark(s_archive, 22));
    m_archiveRow->setTrailing(new GlyphMark(icons::chevronRight, 22));
    // The row was created without a parent; adding it to the column makes it a child of this
    // section.
    column->addWidget(m_archiveRow);

    connect(m_export, &QPushButton::clicked, this,
            [this] { startDetached(runExportData(), QStringLiteral("Exporting the app data")); });
    connect(m_import, &QPushButton::clicked, this,
            [this] { startDetached(runImportData(), QStringLiteral("Importing app data")); });
    connect(m_archiveRow, &QAbstractButton::clicked, this,
            [this] { startDetached(openArchive(), QStringLiteral("Opening the archive")); });
    // The first icons have to be made here, since changeEvent makes new ones only when the palette
    // changes later.
    refreshIcons();
}

void LocalDataSection::refresh(bool chinese)
{
    // Kept for the export and import coroutines, which take no language of their own.
    m_chinese = chinese;
    const QString name = m_nimbo ? nimboNameOf(chinese, *m_nimbo) : nimboNameOf(chinese, QString());
    m_hint->setText(
        zhEn(chinese, u"导出/导入 JSON 备份，可在不登录云端的情况下在设备间迁移待办与分类。",
             u"Export or import a JSON backup to move todos and lists between devices without signing in."));
    m_export->setText(zhEn(chinese, u"导出数据", u"Export Data"));
    m_export->setAccessibleName(m_export->text());
    m_import->setText(zhEn(chinese, u"导入数据", u"Import Data"));
    m_import->setAccessibleName(m_import->text());
    m_mergeHint->setText(chinese
                             ? QStringLiteral("导入时按待办 ID 合并（较新的覆盖较旧的）；分类与部分偏好设置会一并恢复。"
                                              "不含登录态与")
                                   + name + QStringLiteral("工作区路径。")
                             : QStringLiteral("Imports merge by todo ID (newer versions win). Categories and some "
                                              "preferences are restored. Sign-in state and ")
                                   + name + QStringLiteral(" workspace paths are not included."));
    m_archiveRow->setTitle(zhEn(chinese, u"已归档", u"Archived"));
    // Read afresh on each call. The section connects to no controller, so its owner must call
    // refresh when the archive changes; with the controller gone the count is 0.
    m_archiveRow->setSubtitle(archivedCountText(chinese, m_archive ? m_archive->archivedTodos().size() : 0));
}

QCoro::Task<void> LocalDataSection::runExportData()
{
    if (!m_operations.exportData)
        co_return;
    // The hub was left meanwhile: nobody is there to tell.
    QCoro::Task<Outcome<QString>> exporting = whileAlive(this, outcomeOf(m_operations.exportData));
    const Outcome<QString> outcome = co_await std::move(exporting);
    // Read after the wait, so the message follows a language switch made while the export was
    // running.
    const bool zh = m_chinese;
    // Spelled out as std::function because outcomeText deduces T from this argument too, and a
    // bare lambda would not match.
    const std::function<QString(const QString &)> written = [zh](const QString &path) {
        return zhEn(zh, u"已导出：", u"Exported: ") + path;
    };
    showSnackBar(this, outcomeText(zh, outcome, zhEn(zh, u"导出失败：", u"Export failed: "),
                                   zhEn(zh, u"已取消导出", u"Export canceled"), written));
}

QCoro::Task<void> LocalDataSection::runImportData()
{
    const bool chinese = m_chinese;
    YesNoQuestion question{
        .title = zhEn(chinese, u"导入数据", u"Import Data"),
        .message =
            zhEn(chinese, u"将从备份文件合并待办（同 ID 保留较新版本），并用备份中的分类覆盖本机分类。是否继续？",
                 u"This merges todos from the backup (same IDs keep the newer version) and replaces local "
                 u"categories with the backup's categories. Continue?"),
        .yesText = zhEn(chinese, u"导入", u"Import"),
        .noText = zhEn(chinese, u"取消", u"Cancel"),
        .yesKey = QStringLiteral("settings-import-confirm"),
        .noKey = QStringLiteral("settings-import-cancel"),
        .filled = true,
    };
    QCoro::Task<bool> asking = whileAlive(this, askYesNo(this, question));
    const bool confirmed = co_await std::move(asking);
    // A dismissal is "no", and says nothing.
    if (!confirmed || !m_operations.importData)
        co_return;

    QCoro::Task<Outcome<qsizetype>> importing = whileAlive(this, outcomeOf(m_operations.importData));
    const Outcome<qsizetype> outcome = co_await std::move(importing);
    const bool zh = m_chinese;
    const std::function<QString(const qsizetype &)> merged = [zh](const qsizetype &count) {
        return zh ? QStringLiteral("导入完成，当前共 %1 条待办记录。").arg(count)
                  : QStringLiteral("Import complete. %1 todo records are now on this device.").arg(count);
    };
    showSnackBar(this, outcomeText(zh, outcome, zhEn(zh, u"导入失败：", u"Import failed: "),
                                   zhEn(zh, u"已取消导入", u"Import canceled"), merged));
}

QCoro::Task<void> LocalDataSection::openArchive()
{
    if (!m_archive || !m_todos || !m_settings)
        co_return;
    // The delete callback is handed to the sheet and may be called after this section is gone, so
    // it holds a QPointer instead of a bare this.
    const QPointer<LocalDataSection> self(this);
    TodoArchiveActions actions;
    // Passed on as it is: restoring asks no question and needs nothing of this section.
    actions.onRestore = m_operations.restoreArchived;
    actions.onDelete = [self](Todo todo) -> QCoro::Task<void> {
        if (!self)
            co_return;
        // The capture is read only before the wait. A lambda coroutine reaches its captures
        // through the closure object, which need not exist any more when it resumes.
        QCoro::Task<void> deleting = self->confirmDeleteArchived(std::move(todo));
        co_await std::move(deleting);
    };
    QCoro::Task<void> showing =
        showTodoArchiveSheet(this, *m_archive, *m_todos, m_settings->categories(), std::move(actions));
    // Nothing of the section is used after this wait, so it goes without whileAlive.
    co_await std::move(showing);
}

QCoro::Task<void> LocalDataSection::confirmDeleteArchived(Todo todo)
{
    // The question goes on top of the navigator, over the sheet. The root's delete needs nothing of
    // the hub, but a hub that is gone asked for nothing more.
    QCoro::Task<bool> asking = whileAlive(this, confirmDeleteArchivedTodo(this));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !m_operations.deleteArchived)
        co_return;
    // Copied into the frame because the section may be destroyed while the delete runs, and its
    // member with it. An exception from the delete passes to whoever awaits this coroutine.
    const auto deleteArchived = m_operations.deleteArchived;
    QCoro::Task<void> deleting = deleteArchived(std::move(todo));
    co_await std::move(deleting);
}

void LocalDataSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
}

// The colour is fixed when an icon is made, so a theme change needs new icons, not just a repaint.
void LocalDataSection::refreshIcons()
{
    const AppPalette &palette = currentAppPalette();
    m_export->setIcon(glyphIcon(s_upload, 18, QColor::fromRgba(palette.ink)));
    m_import->setIcon(glyphIcon(s_download, 18, QColor::fromRgba(palette.onHighlight)));
}

} // namespace vellora
