#pragma once

#include "core/argb.h"
#include "core/date_time.h"
#include "domain/nimbo/nimbo_worker.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_category.h"
#include "features/editor/todo_editor_rules.h"
#include "features/nimbo/nimbo_worker_chooser.h"
#include "ui/route.h"

#include <QCoroTask>

#include <QPointer>

#include <functional>
#include <optional>

class QDateTimeEdit;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace vellora {

class CollapsibleSection;
class DisplayComboBox;
class ElidedLabel;
class EditableSubtask;
class IconButton;
class LocalizationScope;
class Navigator;
class NimboPreferences;
class NimboWorkerRegistry;
class PlainTextClipboard;
class Switch;
class TextArea;
class TextField;
class TodoController;
class TodoEditorColorSelector;
class TodoEditorSheet;

// What the Nimbo hand-off panel plugs into the editor. Each left empty means the panel is absent:
// no Worker is picked, a hand-off has no Worker to offer, the result texts are the plain ones.
struct TodoEditorNimboHooks
{
    // The Worker picked for this save of the saved to-do, if any.
    std::function<std::optional<NimboWorker>(TodoEditorSheet &sheet, const Todo &saved)> pickedWorker{};
    // Asks which Worker a hand-off goes to, preferring the given id.
    std::function<QCoro::Task<QueueWorkerChoice>(TodoEditorSheet &sheet, QString preferredWorkerId)>
        chooseWorkerForQueue{};
    // Pushes the Nimbo settings page ("Go to Settings" once the sheet is gone, "Manage Workers").
    std::function<void(Navigator *navigator)> openNimboSettings{};
    // The part under the hand-off switch (the Worker picker or the Worker line).
    std::function<QWidget *(TodoEditorSheet &sheet, QWidget *parent)> underSwitch{};
    // The block under "Recently updated" of an existing to-do (the run's brief card).
    std::function<QWidget *(TodoEditorSheet &sheet, QWidget *parent)> briefCard{};
    // The hand-off's split button beside Save; shown while the switch is on.
    std::function<QWidget *(TodoEditorSheet &sheet, QWidget *parent)> queueButton{};
    // Runs each time the switch is turned on (the first-dispatch guide).
    std::function<void(TodoEditorSheet &sheet)> switchedOn{};
    // Opens the run report of the to-do over the sheet.
    std::function<void(TodoEditorSheet &sheet, Todo todo)> showReport{};
};

// Everything the editor is opened with. The opener keeps what it hands in alive while the sheet is
// open (the controllers, the clipboard, the localization scope).
struct TodoEditorSheetArgs
{
    TodoController *todoController = nullptr;
    // The to-do to edit; none creates one.
    std::optional<Todo> todo{};
    bool initialIsNimboTask = false;
    QList<TodoCategory> categories{};
    QString initialCategoryId{};
    std::optional<QString> initialGroupId{};
    // Turns proposed list ids into real ones just before a write; an empty answer means failure.
    std::function<QStringList(const QStringList &ids)> resolvePendingCategoryIds{};
    std::optional<QString> initialTitle{};
    QList<TodoSubtask> initialSubtasks{};
    std::optional<QString> headerTitle{};
    bool showListSelector = true;
    std::optional<DateTime> initialPlannedDate{};
    // The root's hand-off operation: answers the dispatch result text; throws on failure.
    std::function<QCoro::Task<QString>(Todo todo, std::optional<NimboWorker> worker)> onQueueNimboTask{};
    std::function<QCoro::Task<bool>(Todo todo)> onStopNimboQueue{};
    std::function<QCoro::Task<bool>(Todo todo)> onRequestNimboInterrupt{};
    std::function<QCoro::Task<bool>(Todo todo, QString note)> onSteerNimboTask{};
    // The root's retarget, which also takes pending copies out of the other Workers' mailboxes;
    // none: the controller's own.
    std::function<QCoro::Task<bool>(Todo todo, NimboWorker worker)> onReassignNimboWorker{};
    std::function<void()> onSeeNimboProgress{};
    // The Nimbo name and the dispatch guide's answer; the Workers a hand-off may go to.
    NimboPreferences *nimboPreferences = nullptr;
    NimboWorkerRegistry *workers = nullptr;

    // Services of the screen.
    const Clock *clock = nullptr;
    const LocalizationScope *localization = nullptr;
    PlainTextClipboard *clipboard = nullptr;
    // Asks for the right to show reminders; none: no check.
    std::function<QCoro::Task<bool>()> ensureReminderPermission{};
    // The appear gate of new to-do cards: armed as the sheet closes, released a moment later.
    std::function<void(const QString &id)> armAppearGate{};
    std::function<void(const QString &id)> releaseAppearGate{};
    TodoEditorNimboHooks nimbo{};
};

// How a save ends: the plain Save, or one of the hand-off panel's.
struct TodoEditorSaveOptions
{
    // Save without handing off (the "to dispatch" state).
    bool scheduleOnly = false;
    // Save, then hand off at once.
    bool startingFocus = false;
};

// The sheet where a to-do is created or edited: title, subtasks, list, the "More" section (colour,
// planned date, reminder, note) and the header chips (Archive, Copy, Paste). It closes with the
// saved Todo, or nothing. Everything typed stays in the sheet until a write; a subtask toggle and
// a promotion write at once while editing. Open with showFullscreenBottomSheet<Todo>.
class TodoEditorSheet final : public Page
{
    Q_OBJECT

public:
    using SaveOptions = TodoEditorSaveOptions;

    explicit TodoEditorSheet(TodoEditorSheetArgs args, QWidget *parent = nullptr);
    ~TodoEditorSheet() override;

    const TodoEditorSheetArgs &args() const { return m_args; }

    // --- What the Nimbo hand-off panel uses.
    QCoro::Task<void> save(SaveOptions options = {});
    bool isNimboTask() const { return m_isNimboTask; }
    void setNimboTask(bool on);
    const QString &pickedWorkerId() const { return m_pickedWorkerId; }
    void setPickedWorkerId(const QString &id) { m_pickedWorkerId = id; }
    // The stored to-do with the sheet's id, else the one it was opened with (none when creating).
    std::optional<Todo> liveTodo() const;
    // Editing an existing to-do (also one this sheet created by a save that did not close it).
    bool isEditing() const;
    bool isSaving() const { return m_saving; }
    // Appends rows for stored subtasks the editor does not have yet.
    void reloadSubtasksFromController();
    // The rows in order.
    QList<EditableSubtask *> subtaskRows() const;
    // Adds a row at the end (a note of the hand-off panel that becomes a subtask).
    void appendSubtaskRow(const TodoSubtask &subtask);
    void showSheetSnackBar(const QString &text);
    // Closes the sheet with the to-do and shows the text on the page under it.
    void closeAndTellPage(const Todo &todo, const QString &text);

    // --- State the tests and the sections read.
    bool titleValid() const;
    QString errorText() const { return m_errorText.value_or(QString()); }
    QString categoryId() const { return m_categoryId; }
    QStringList categoryIds() const { return m_categoryIds; }
    std::optional<DateTime> plannedDate() const { return m_plannedDate; }
    PlannedChoice plannedChoice() const { return m_plannedChoice; }
    std::optional<DateTime> reminderAt() const { return m_reminderAt; }
    ReminderChoice reminderChoice() const { return m_reminderChoice; }
    QString backgroundColorId() const { return m_backgroundColorId; }
    QString clipboardText() const;
    QList<TodoSubtask> subtasksPayload() const;
    // The lists a write uses, or none when they cannot be resolved.
    std::optional<std::pair<QString, QStringList>> resolvedCategories() const;
    Argb taskCardColor() const;
    Argb quietStrokeColor() const;

    bool onPopRequest() override;

Q_SIGNALS:
    // After every refresh: the title, the switch, the to-do or the settings may have changed.
    void refreshed();

protected:
    void changeEvent(QEvent *event) override;

private:
    friend class EditableSubtask;

    bool chinese() const;
    QString tr2(const char *zh, const char *en) const;
    DateTime now() const;
    void buildHeader(QVBoxLayout *column);
    void buildForm();
    void buildSubtaskSection(QVBoxLayout *form);
    void buildListSection(QVBoxLayout *form);
    void buildNimboSwitch(QVBoxLayout *form);
    void buildMoreSection(QVBoxLayout *form);
    void buildActionRow(QVBoxLayout *column);
    void refresh();
    void refreshChips();
    void refreshSubtaskProgress();
    void refreshMore();
    void refreshColors();
    void refreshSaveHeart();
    // The glyph icons drawn in palette colours (the header chips, the private lists' lock).
    void refreshIcons();
    void refreshColorOptions();
    QList<struct TodoColorOption> colorOptions() const;
    void retranslate();
    void retranslateMore();
    void setErrorText(std::optional<QString> text);
    bool dark() const;
    std::optional<Argb> parentListColor() const;
    Argb todoBaseColor() const;

    // The to-do a write of an existing to-do starts from.
    Todo writeBase() const;
    bool writeExisting(const Todo &base, const std::pair<QString, QStringList> &lists);

    // Subtasks.
    EditableSubtask *appendRow(const TodoSubtask &subtask);
    void addSubtaskFromDraft(bool allowEmpty, bool focusNewRow);
    void onSubtaskAction(EditableSubtask *row, const QString &action);
    void moveSubtask(EditableSubtask *row, int step);
    void removeSubtask(EditableSubtask *row);
    void toggleSubtask(EditableSubtask *row);
    bool persistParentSubtasks();
    void promoteSubtask(EditableSubtask *row);
    void relayoutRows();

    // Dates, reminder, colour.
    void choosePlanned(int index);
    QCoro::Task<void> pickPlannedDate();
    void chooseReminder(int index);
    QCoro::Task<void> ensureReminderPermission();

    // List, clipboard, archive.
    void chooseCategory(int index);
    QCoro::Task<void> copyToClipboard();
    QCoro::Task<void> pasteFromClipboard();
    QCoro::Task<void> archive();

    TodoEditorSheetArgs m_args;
    // Set once this sheet created its to-do: later writes update it instead of creating another.
    std::optional<QString> m_createdId;

    QString m_categoryId;
    QStringList m_categoryIds;
    TodoPriority m_priority = TodoPriority::medium;
    std::optional<DateTime> m_plannedDate;
    PlannedChoice m_plannedChoice = PlannedChoice::none;
    std::optional<DateTime> m_reminderAt;
    ReminderChoice m_reminderChoice = ReminderChoice::none;
    bool m_isNimboTask = false;
    QString m_backgroundColorId = QStringLiteral("none");
    QString m_pickedWorkerId;
    bool m_moreExpanded = false;
    std::optional<QString> m_errorText;
    bool m_saving = false;
    bool m_refreshingColors = false;

    QWidget *m_chips = nullptr;
    QPushButton *m_archiveChip = nullptr;
    QPushButton *m_copyChip = nullptr;
    QPushButton *m_pasteChip = nullptr;
    QLabel *m_headerTitle = nullptr;
    IconButton *m_closeButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QFrame *m_formCard = nullptr;
    TextArea *m_title = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<EditableSubtask *> m_rows;
    IconButton *m_addSubtask = nullptr;
    TextField *m_subtaskDraft = nullptr;
    QLabel *m_progress = nullptr;
    QLabel *m_listLabel = nullptr;
    DisplayComboBox *m_categorySelector = nullptr;
    QWidget *m_nimboRow = nullptr;
    Switch *m_nimboSwitch = nullptr;
    QLabel *m_updatedLabel = nullptr;
    QLabel *m_updatedValue = nullptr;
    QPushButton *m_moreToggle = nullptr;
    QLabel *m_moreTitle = nullptr;
    ElidedLabel *m_moreSummary = nullptr;
    QWidget *m_moreBody = nullptr;
    QLabel *m_importanceLabel = nullptr;
    TodoEditorColorSelector *m_colors = nullptr;
    DisplayComboBox *m_plannedSelector = nullptr;
    IconButton *m_plannedClear = nullptr;
    DisplayComboBox *m_reminderSelector = nullptr;
    IconButton *m_reminderClear = nullptr;
    QDateTimeEdit *m_reminderWheel = nullptr;
    QLabel *m_noteLabel = nullptr;
    TextArea *m_note = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_queueButton = nullptr;
};

} // namespace vellora
