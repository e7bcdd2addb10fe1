#include "features/editor/todo_editor_opening.h"

#include "app/root_services.h"
#include "app/vellora_app.h"
#include "application/state/app_preferences.h"
#include "features/nimbo/nimbo_editor_panel.h"
#include "features/nimbo/nimbo_report_opener.h"
#include "features/startup/app_screens.h"
#include "ui/clipboard.h"
#include "ui/navigator.h"
#include "ui/sheets.h"

#include <QPointer>

namespace vellora {

namespace {

// The root's reminder service, while the root is there. Picking a reminder asks for reminders:
// whatever the answer, the "Todo reminders" switch is turned on, as the settings page does.
QCoro::Task<bool> ensureReminderPermission(QPointer<VelloraApp> root)
{
    if (!root)
        co_return true;
    auto asking = root->todoReminderService().ensurePermissions();
    const bool granted = co_await std::move(asking);
    if (root && !root->appPreferences().notificationsEnabled())
        root->appPreferences().setNotificationsEnabled(true);
    co_return granted;
}

} // namespace

TodoEditorSheetArgs todoEditorArgs(VelloraApp &root)
{
    QPointer<VelloraApp> self(&root);
    TodoEditorSheetArgs args;
    args.todoController = &root.todoController();
    args.nimboPreferences = &root.nimboPreferences();
    args.workers = &root.workerRegistry();
    args.clock = &root.clock();
    args.localization = &root.localization();
    args.clipboard = &PlainTextClipboard::system();
    args.ensureReminderPermission = [self] { return ensureReminderPermission(self); };
    args.armAppearGate = [self](const QString &id) {
        if (self)
            self->todoAppearGate().arm(id);
    };
    args.releaseAppearGate = [self](const QString &id) {
        if (self)
            self->todoAppearGate().release(id);
    };
    // The hand-off goes through the root's operations, as from a list card.
    const RootActions actions = root.actions();
    args.onQueueNimboTask = actions.queueNimboTask;
    args.onStopNimboQueue = actions.stopNimboQueuedTask;
    args.onRequestNimboInterrupt = actions.requestNimboInterrupt;
    args.onSteerNimboTask = actions.steerNimboTask;
    args.onReassignNimboWorker = actions.reassignNimboWorker;
    args.nimbo = nimboEditorPanelHooks();
    args.nimbo.openNimboSettings = [open = nimboSettingsOpener(root, false)](Navigator *navigator) {
        if (navigator)
            open(navigator);
    };
    args.nimbo.showReport = [open = nimboReportOpener(root)](TodoEditorSheet &sheet, Todo todo) {
        // New subtasks of a follow-up join the open editor; rows it already has keep their edits.
        QPointer<TodoEditorSheet> editor(&sheet);
        open(ActionContext(&sheet), std::move(todo), [editor] {
            if (editor)
                editor->reloadSubtasksFromController();
        });
    };
    return args;
}

QCoro::Task<std::optional<Todo>> openTodoEditorSheet(QWidget *from, TodoEditorSheetArgs args, bool cardOnWideScreen)
{
    auto *sheet = new TodoEditorSheet(std::move(args));
    QCoro::Task<std::optional<Todo>> showing =
        showFullscreenBottomSheet<Todo>(from, sheet, {.cardOnWideScreen = cardOnWideScreen});
    co_return co_await std::move(showing);
}

} // namespace vellora
