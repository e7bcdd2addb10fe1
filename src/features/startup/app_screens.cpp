#include "features/startup/app_screens.h"

#include "app/vellora_app.h"
#include "application/state/settings_controller.h"
#include "core/async.h"
#include "core/text.h"
#include "features/editor/todo_editor_opening.h"
#include "features/home/home_page.h"
#include "features/library/todo_library_page.h"
#include "features/lists/private_list_lock.h"
#include "features/startup/startup_gate.h"
#include "ui/app_bar.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace vellora {

namespace {

void showNote(const QPointer<Navigator> &navigator, const ActionContext &context, const QString &text)
{
    if (context)
        showSnackBar(context, text);
    else if (navigator)
        navigator->showSnackBar(text);
}

QString notYetText(bool chinese)
{
    return zhEn(chinese, u"这个页面还在路上。", u"This page is not available yet.");
}

// Stands in for the list page until it exists: the list's title over a short note.
QWidget *listPageStandIn(const HomeListPageRequest &request, bool chinese)
{
    auto *page = new Page;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bar = new AppBar(request.title, page);
    column->addWidget(bar);
    auto *note = new QLabel(notYetText(chinese), page);
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note, 1);
    return page;
}

// What the home page opens, over the running root. Seams whose screens do not exist yet (the list
// page, the calendar, the Nimbo settings, the mailbox, appearance, about) say so.
HomePageServices homePageServices(VelloraApp &root)
{
    QPointer<VelloraApp> self(&root);
    auto chinese = [self] { return !self || self->localization().isChinese(); };
    auto notYet = [chinese](ActionContext context) {
        if (context)
            showSnackBar(context, notYetText(chinese()));
    };
    HomePageServices services;
    services.actions = root.actions();
    services.listPage = [chinese](const HomeListPageRequest &request) -> QWidget * {
        return listPageStandIn(request, chinese());
    };
    services.verifyPrivateList = [self](ActionContext context, TodoCategory list) -> QCoro::Task<bool> {
        if (!self || !context)
            co_return false;
        QCoro::Task<bool> verifying = verifyPrivateCategoryPassword(context, self->privateListUnlocks(), list);
        co_return co_await std::move(verifying);
    };
    services.openEditor = [self](ActionContext context, HomeEditorRequest request) -> QCoro::Task<void> {
        if (!self || !context)
            co_return;
        TodoEditorSheetArgs args = todoEditorArgs(*self);
        args.initialIsNimboTask = request.todo && request.todo->isNimboTask;
        args.todo = std::move(request.todo);
        args.categories = std::move(request.categories);
        args.initialCategoryId = std::move(request.initialCategoryId);
        args.initialPlannedDate = request.plannedDate;
        args.onSeeNimboProgress = std::move(request.openNimboList);
        // The editor saves through the controller itself; its answer is not needed here.
        QCoro::Task<std::optional<Todo>> editing = openTodoEditorSheet(context, std::move(args), true);
        co_await std::move(editing);
    };
    services.openCalendar = [notYet](ActionContext context, HomeCalendarRequest) -> QCoro::Task<void> {
        notYet(context);
        co_return;
    };
    services.openNimboSettings = notYet;
    services.openMailbox = notYet;
    services.openAppearance = notYet;
    services.openAbout = notYet;
    return services;
}

} // namespace

RootScreens appScreens(Navigator *navigatorPointer, std::function<VelloraApp *()> root)
{
    QPointer<Navigator> navigator(navigatorPointer);
    const std::function<bool()> chinese = [root] {
        VelloraApp *app = root();
        return !app || app->localization().isChinese();
    };
    // What a seam without its screen says.
    auto notYet = [navigator, chinese](ActionContext context) {
        showNote(navigator, context, zhEn(chinese(), u"这个页面还在路上。", u"This page is not available yet."));
    };
    RootScreens screens;
    screens.showSnackBar = [navigator](ActionContext context, QString text) { showNote(navigator, context, text); };
    screens.currentContext = [navigator]() -> QWidget * { return navigator; };
    screens.openTodoEditor = [root](ActionContext context,
                                    TodoEditorRequest request) -> QCoro::Task<std::optional<Todo>> {
        VelloraApp *app = root();
        if (!app || !context)
            co_return std::nullopt;
        TodoEditorSheetArgs args = todoEditorArgs(*app);
        args.todo = std::move(request.todo);
        args.categories = std::move(request.categories);
        args.initialCategoryId = std::move(request.initialCategoryId);
        if (!args.todo) {
            args.initialTitle = std::move(request.initialTitle);
            args.initialSubtasks = std::move(request.initialSubtasks);
        }
        if (!request.heading.isEmpty())
            args.headerTitle = std::move(request.heading);
        // A list that could not be made fails the save (its error line) instead of landing the
        // to-do in a stand-in list.
        if (auto resolve = std::move(request.resolvePendingCategories)) {
            args.resolvePendingCategoryIds = [resolve](const QStringList &ids) {
                const EnsuredCategoryIds ensured = resolve(ids);
                return ensured.error ? QStringList() : ensured.ids;
            };
        }
        // The shell's editor fills the window even on a wide one.
        QCoro::Task<std::optional<Todo>> editing = openTodoEditorSheet(context, std::move(args), false);
        co_return co_await std::move(editing);
    };
    screens.openSettings = [notYet](ActionContext context, const RootActions &) -> QCoro::Task<void> {
        notYet(context);
        co_return;
    };
    screens.openAccountPage = [notYet](ActionContext context) -> QCoro::Task<void> {
        notYet(context);
        co_return;
    };
    screens.showSignIn = [notYet](ActionContext context) -> QCoro::Task<void> {
        notYet(context);
        co_return;
    };
    screens.openTodoLibrary = [navigator, root](ActionContext context,
                                                const RootActions &actions) -> QCoro::Task<void> {
        VelloraApp *app = root();
        if (!app || !navigator || !context)
            co_return;
        // The page's own adds run with the page as their context: they stop once it is gone.
        auto page = std::make_shared<QPointer<QWidget>>();
        const RootActions bound = actions;
        auto *library = new TodoLibraryPage(
            app->todoUserTemplateController(),
            [page, bound](TodoLibraryProfession profession, TodoLibraryItem item) -> QCoro::Task<bool> {
                QCoro::Task<bool> adding = bound.addTodoFromLibrary(*page, std::move(profession), std::move(item));
                co_return co_await std::move(adding);
            },
            [page, bound](TodoUserTemplate tpl) {
                startDetached(bound.addTodoFromUserTemplate(*page, std::move(tpl)),
                              QStringLiteral("Adding from a template"));
            },
            app->preferences(), app->localization());
        *page = library;
        QCoro::Task<std::optional<std::monostate>> pushing = navigator->push<std::monostate>(library);
        co_await std::move(pushing);
    };
    screens.showListEditor = [notYet](ActionContext context, std::optional<TodoCategory>) -> QCoro::Task<void> {
        notYet(context);
        co_return;
    };
    // Without the lock screen a private list stays locked.
    screens.verifyPrivateList = [notYet](ActionContext context, TodoCategory) -> QCoro::Task<bool> {
        notYet(context);
        co_return false;
    };
    screens.confirmDeleteList = [chinese](ActionContext context, TodoCategory list,
                                          qsizetype count) -> QCoro::Task<bool> {
        if (!context)
            co_return false;
        const bool zh = chinese();
        YesNoQuestion question{
            .title = zhEn(zh, u"删除清单「%1」？", u"Delete list \u201c%1\u201d?").arg(list.name),
            .message = zhEn(zh, u"清单中的 %1 条待办会一起删除。", u"Its %1 todos will be deleted with it.").arg(count),
            .destructive = true,
        };
        QCoro::Task<bool> asking = askYesNo(context, question);
        co_return co_await std::move(asking);
    };
    return screens;
}

StartupGate *makeStartupGate(VelloraApp &root)
{
    QPointer<VelloraApp> self(&root);
    StartupGateOptions options{
        .preferences = &root.preferences(),
        .settings = &root.settingsController(),
        .localization = &root.localization(),
        .home = [self]() -> QWidget * {
            if (!self)
                return new QWidget;
            return new TodoListPage(HomePageArgs{
                .todoController = &self->todoController(),
                .settingsController = &self->settingsController(),
                .focusController = &self->focusController(),
                .localization = &self->localization(),
                .clock = &self->clock(),
                .pendingListLink = &self->pendingListLink(),
                .pendingTodoLink = &self->pendingTodoLink(),
                .services = homePageServices(*self),
            });
        },
        .onOnboardingCompleted = [self]() -> QCoro::Task<void> {
            if (!self)
                co_return;
            QCoro::Task<void> prompting = self->_promptLoginAfterOnboarding();
            co_await std::move(prompting);
        },
    };
    return new StartupGate(std::move(options));
}

} // namespace vellora
