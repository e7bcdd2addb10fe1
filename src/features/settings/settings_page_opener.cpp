/*
 * Turns the running root into the arguments of the settings page and wraps opening that page in
 * one callable. The callable looks up the root and the navigator on each call and returns at once
 * if either is missing. The arguments hold plain pointers into the root, so the root has to
 * outlive the page that uses them.
 */
#include "features/settings/settings_page_opener.h"

#include "app/root_services.h"
#include "app/vellora_app.h"
#include "ui/navigator.h"

namespace vellora {

SettingsPageArgs settingsPageArgs(VelloraApp &root, const RootActions &actions)
{
    // The permission lambda can be kept longer than this call, so it holds a QPointer and answers
    // false once the root is gone.
    QPointer<VelloraApp> app(&root);
    SettingsPageArgs args;
    args.preferences = &root.appPreferences();
    args.nimbo = &root.nimboPreferences();
    args.catalogue = &root.listCatalogue();
    args.todos = &root.todoController();
    args.coldArchive = &root.coldArchiveController();
    args.localization = &root.localization();
    args.ensureNotificationPermission = [app]() -> QCoro::Task<bool> {
        if (!app)
            co_return false;
        QCoro::Task<bool> asking = app->todoReminderService().ensurePermissions();
        co_return co_await std::move(asking);
    };
    args.localData = LocalDataOperations{
        .exportData = actions.exportAppData,
        .importData = actions.importAppData,
        .restoreArchived = actions.restoreColdArchivedTodo,
        .deleteArchived = actions.deleteColdArchivedTodo,
    };
    return args;
}

std::function<QCoro::Task<void>(ActionContext, const RootActions &)>
settingsPageOpener(std::function<VelloraApp *()> root)
{
    return [root](ActionContext context, const RootActions &actions) -> QCoro::Task<void> {
        // Calling an empty std::function would throw, so an empty one counts as no root.
        VelloraApp *app = root ? root() : nullptr;
        Navigator *navigator = context ? Navigator::of(context) : nullptr;
        if (!app || !navigator)
            co_return;
        auto *page = new SettingsPage(settingsPageArgs(*app, actions));
        QCoro::Task<std::optional<std::monostate>> pushing = navigator->push<std::monostate>(page);
        co_await std::move(pushing);
    };
}

} // namespace vellora
