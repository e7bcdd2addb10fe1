#include "features/editor/todo_editor_opening.h"

#include "app/root_services.h"
#include "app/vellora_app.h"
#include "ui/clipboard.h"
#include "ui/sheets.h"

#include <QPointer>

namespace vellora {

namespace {

// The root's reminder service, while the root is there.
QCoro::Task<bool> ensureReminderPermission(QPointer<VelloraApp> root)
{
    if (!root)
        co_return true;
    auto asking = root->todoReminderService().ensurePermissions();
    co_return co_await std::move(asking);
}

} // namespace

TodoEditorSheetArgs todoEditorArgs(VelloraApp &root)
{
    QPointer<VelloraApp> self(&root);
    TodoEditorSheetArgs args;
    args.todoController = &root.todoController();
    args.settingsController = &root.settingsController();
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
