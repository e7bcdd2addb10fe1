/*
 * Connects the running root to its screens: the helpers pack controllers, services and callbacks
 * taken from VelloraApp into the argument structs that pages and sheets are built with. Control
 * comes in through appScreens, listPageOpener, nimboSettingsOpener and makeStartupGate, whose home
 * page draws on the same helpers. List pages inside the home page and pushed ones both start from
 * listPageArgs and differ in who supplies the way to the Nimbo list. The callbacks may run long
 * after they are made, so they hold the root as a QPointer or ask a getter for it, and check it
 * before use.
 */
#include "features/startup/app_screens.h"

#include "app/vellora_app.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "application/state/todo_user_template_controller.h"
#include "core/app_constants.h"
#include "core/async.h"
#include "core/text.h"
#include "core/url_opener.h"
#include "features/about/about_page_opener.h"
#include "features/accounts/account_page_opener.h"
#include "features/accounts/sign_in_opener.h"
#include "features/appearance/appearance_settings_page.h"
#include "features/calendar/todo_calendar_sheet.h"
#include "features/editor/todo_editor_opening.h"
#include "features/home/home_lists_section.h"
#include "features/home/todo_list_page.h"
#include "features/library/todo_library_page.h"
#include "features/lists/private_list_lock.h"
#include "features/lists/todo_category_detail_page.h"
#include "features/lists/todo_category_editor_dialog.h"
#include "features/lists/todo_list_more_menu.h"
#include "features/mail/mailbox_opener.h"
#include "features/nimbo/home_nimbo_board.h"
#include "features/nimbo/home_nimbo_card.h"
#include "features/nimbo/nimbo_board.h"
#include "features/nimbo/nimbo_report_opener.h"
#include "features/nimbo/nimbo_settings_page.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/nimbo/nimbo_worker_setup_banner.h"
#include "features/settings/settings_page_opener.h"
#include "features/share/todo_share_preview_sheet.h"
#include "features/startup/startup_gate.h"
#include "l10n/localization_scope.h"
#include "platform/print/system_print.h"
#include "ui/app_bar.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace vellora {

namespace {

// The asking context comes first, so the note shows by the page that caused it. When that page is
// gone the window's navigator shows it instead, and with both gone the text is dropped.
void showNote(const QPointer<Navigator> &navigator, const ActionContext &context, const QString &text)
{
    if (context)
        showSnackBar(context, text);
    else if (navigator)
        navigator->showSnackBar(text);
}

// Declared ahead because homePageServices needs it, while its body stands in the second unnamed
// namespace below. Both blocks are the same namespace within one source file, so this names that
// very function.
TodoListPageArgs listPageArgs(VelloraApp &root, const std::optional<TodoListTarget> &target);

// Asked when a pin is made: a tray may come or go while the app runs.
std::function<PinnedListPlace()> pinnedListPlaceOf(QPointer<VelloraApp> app)
{
    // With the root gone the answer is none, the same as having no place to pin to.
    return [app] { return app ? app->pinnedListPlace() : PinnedListPlace::none; };
}

// The Nimbo set-up guide: the maker's page in the default browser, the fallback page where none opens.
std::function<void(QWidget *)> nimboHelpOpener(VelloraApp &root)
{
    QPointer<VelloraApp> app(&root);
    // The page opener is made once, here, but the language is read at each call, so the link's
    // label follows a language change. Without a root the label is Chinese, the fallback used
    // throughout this file.
    return [app, open = webPageOpener(root)](QWidget *from) {
        const bool chinese = !app || app->localization().isChinese();
        open(from, zhEn(chinese, u"查看使用说明", u"View setup guide"),
             AppConstants::webSiteBaseUrl() + QStringLiteral("/help/nimbo/"));
    };
}

// The parameters are taken by value because the coroutine outlives the call that starts it:
// references to the caller's locals would dangle after the first wait.
QCoro::Task<void> pushNimboSettingsPage(ActionContext context, QPointer<VelloraApp> app, bool withCheckAndRelease)
{
    // Navigator::of is asked only for a live context. A dead context, a missing navigator or a
    // root that has gone all end here, before a page is made that nobody would own.
    QPointer<Navigator> navigator(context ? Navigator::of(context) : nullptr);
    if (!app || !navigator)
        co_return;
    const RootActions actions = app->actions();
    NimboSettingsPageArgs args;
    args.workers = &app->workerRegistry();
    args.nimbo = &app->nimboPreferences();
    args.account = &app->accountSession();
    args.channels = app->channels();
    args.localization = &app->localization();
    args.clock = &app->clock();
    // The guarded delete always: without it a Worker could be deleted under a running to-do.
    args.deleteWorker = actions.deleteNimboWorker;
    // When this is false both callbacks stay unset in the page's arguments. The delete above
    // stands outside the condition, so it is there in either case.
    if (withCheckAndRelease) {
        args.checkStatus = actions.checkNimboStatus;
        args.releaseWorkerTasks = actions.releaseNimboWorkerTasks;
    }
    args.openHelp = nimboHelpOpener(*app);
    QCoro::Task<std::optional<std::monostate>> pushing =
        navigator->push<std::monostate>(new NimboSettingsPage(std::move(args)));
    co_await std::move(pushing);
}

// The share preview sheet over the root's language.
ShowTodoSharePreview sharePreviewFor(VelloraApp &root)
{
    // The sheet gets a question to ask and not a fixed language, so one callback kept by a page
    // serves across language changes.
    QPointer<VelloraApp> app(&root);
    return desktopSharePreview([app] { return !app || app->localization().isChinese(); });
}

// The system print over the host's print channel.
PrintHtml systemPrintFor(VelloraApp &root)
{
    QPointer<VelloraApp> app(&root);
    // The lambda is a coroutine, so the exception is kept in the task and rises where the caller
    // awaits it, not at the call. The captured app is read only before the co_await: captures live
    // in the closure, while the coroutine frame keeps just the parameters and locals. Keep that
    // order when adding steps, or the callback could be destroyed while a print still reads from
    // it.
    return [app](QString html, QString jobName) -> QCoro::Task<void> {
        if (!app || !app->channels())
            throw SystemPrintException(QStringLiteral("当前平台暂不支持发送到打印机。"));
        QCoro::Task<void> printing = systemPrintHtml(*app->channels(), std::move(html), std::move(jobName));
        co_await std::move(printing);
    };
}

// What the home page opens, over the running root.
HomePageServices homePageServices(VelloraApp &root)
{
    // The callbacks below capture this pointer and not the reference, since the home page may call
    // them at any later time.
    QPointer<VelloraApp> self(&root);
    HomePageServices services;
    services.actions = root.actions();
    // Starts from the common arguments and then lays the request over them: the title from
    // listPageArgs is replaced by the request's, and the way to the Nimbo list is the home page's
    // own, where openListPage has to build one. The page is made without a parent, so the caller
    // has to take it over, and must expect null once the root is gone.
    services.listPage = [self](const HomeListPageRequest &request) -> QWidget * {
        if (!self)
            return nullptr;
        TodoListPageArgs args = listPageArgs(*self, request.target);
        args.title = request.title;
        args.embedded = request.embedded;
        args.actions.onSearchActiveChanged = request.onSearchActiveChanged;
        args.actions.openNimboList = request.openNimboList;
        return new TodoCategoryDetailPage(std::move(args));
    };
    services.verifyPrivateList = [self](ActionContext context, TodoCategory list) -> QCoro::Task<bool> {
        // False is the refusing answer, so a list stays closed when there is nobody left to ask.
        if (!self || !context)
            co_return false;
        QCoro::Task<bool> verifying = verifyPrivateCategoryPassword(context, self->privateListUnlocks(), list);
        co_return co_await std::move(verifying);
    };
    services.openEditor = [self](ActionContext context, HomeEditorRequest request) -> QCoro::Task<std::optional<Todo>> {
        if (!self || !context)
            co_return std::nullopt;
        TodoEditorSheetArgs args = todoEditorArgs(*self);
        args.initialIsNimboTask = request.todo && request.todo->isNimboTask;
        args.todo = std::move(request.todo);
        args.categories = std::move(request.categories);
        args.initialCategoryId = std::move(request.initialCategoryId);
        args.initialPlannedDate = request.plannedDate;
        args.onSeeNimboProgress = std::move(request.openNimboList);
        // The editor saves through the controller itself; the home page looks at what it saved.
        QCoro::Task<std::optional<Todo>> editing = openTodoEditorSheet(context, std::move(args), true);
        co_return co_await std::move(editing);
    };
    // The root's calendar, with the home page's own day and to-do actions (its editor, with the
    // fallback list when the catalogue is empty).
    services.openCalendar = [self](ActionContext context, HomeCalendarRequest request) -> QCoro::Task<void> {
        // Goes through the root's own screens, which appScreens fills, so the calendar is put
        // together in one place. An unset callback means no calendar opens.
        if (!self || !context || !self->screens().openCalendar)
            co_return;
        // Adapts the home page's callbacks to the calendar's. The context the calendar passes is
        // dropped, as the home page's callbacks take none, and the picked day becomes the moment
        // that day begins in local time: 3 May turns into the start of 3 May here, not in UTC.
        CalendarActions actions{
            .createForDay =
                [create = request.createForDay](ActionContext, QDate day) {
                    if (create)
                        create(DateTime::startOfLocalDay(day));
                },
            .openTodo =
                [open = request.openTodo](ActionContext, Todo todo) {
                    if (open)
                        open(std::move(todo));
                },
        };
        QCoro::Task<void> showing = self->screens().openCalendar(context, std::move(actions));
        co_await std::move(showing);
    };
    // The default for the second argument holds here, so the page opened from home has the status
    // check and the release as well as the delete.
    services.openNimboSettings = nimboSettingsOpener(root);
    // A section is returned even when the root has gone, since the home page needs a widget; it
    // then simply lacks share and print. The pin question is set in both cases because it checks
    // the root itself.
    services.listsSection = [self](TodoListPage &home) {
        HomeListsSectionServices lists;
        if (self) {
            lists.sharePreview = sharePreviewFor(*self);
            lists.print = systemPrintFor(*self);
        }
        lists.pinnedListPlace = pinnedListPlaceOf(self);
        return makeHomeListsSection(home, std::move(lists));
    };
    // The Nimbo board: one per home page, its card in the scrolling content and its banner above.
    services.nimboBoard = [content = root.contentSource()](TodoListPage &home) -> QWidget * {
        return HomeNimboBoard::of(home, content).card();
    };
    // Asks for the board with the same home page as the card above does, so the banner and the
    // card belong to one board.
    services.nimboBanner = [content = root.contentSource()](TodoListPage &home) -> QWidget * {
        return HomeNimboBoard::of(home, content).banner();
    };
    services.openMailbox = mailboxPageOpener(root);
    services.openAppearance = appearancePageOpener(root);
    services.openAbout = aboutPageOpener(root);
    return services;
}

} // namespace

// The root is passed as a getter because these callbacks are made before it need exist. Each
// callback that needs the root asks for it anew and returns an empty or refusing result when there
// is none. The getter gives a plain pointer, so none of the callbacks touches it after a co_await,
// when the root may have gone.
RootScreens appScreens(Navigator *navigatorPointer, std::function<VelloraApp *()> root)
{
    QPointer<Navigator> navigator(navigatorPointer);
    const std::function<bool()> chinese = [root] {
        VelloraApp *app = root();
        return !app || app->localization().isChinese();
    };
    RootScreens screens;
    screens.showSnackBar = [navigator](ActionContext context, QString text) { showNote(navigator, context, text); };
    // The QPointer turns into null once the navigator is destroyed, so callers get no context
    // instead of a dangling one.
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
            if (request.initialPlannedDay)
                args.initialPlannedDate = DateTime::startOfLocalDay(*request.initialPlannedDay);
        }
        if (!request.heading.isEmpty())
            args.headerTitle = std::move(request.heading);
        // A list page's: a new to-do as a Nimbo task or in a group, the chooser only off a list.
        args.initialIsNimboTask = request.initialIsNimboTask;
        // The group is likewise a starting value, so it is left out when an existing to-do is
        // edited.
        if (!args.todo)
            args.initialGroupId = std::move(request.initialGroupId);
        args.showListSelector = request.showListSelector;
        if (request.openNimboList)
            args.onSeeNimboProgress = std::move(request.openNimboList);
        // A list that could not be made fails the save (its error line) instead of landing the
        // to-do in a stand-in list.
        if (auto resolve = std::move(request.resolvePendingCategories)) {
            // An empty list is how the editor is told of the failure: with ids a and b and an
            // error set, it gets no ids at all, whatever ensured.ids holds. Handing on a partial
            // result would let the save go ahead.
            args.resolvePendingCategoryIds = [resolve](const QStringList &ids) {
                const EnsuredCategoryIds ensured = resolve(ids);
                return ensured.error ? QStringList() : ensured.ids;
            };
        }
        // The shell's editor fills the window even on a wide one; the calendar's is a card there.
        QCoro::Task<std::optional<Todo>> editing =
            openTodoEditorSheet(context, std::move(args), request.cardOnWideScreen);
        co_return co_await std::move(editing);
    };
    screens.openSettings = settingsPageOpener(root);
    screens.openAccountPage = accountPageOpener(root);
    screens.showSignIn = signInOpener(root);
    screens.openTodoLibrary = [navigator, root](ActionContext context,
                                                const RootActions &actions) -> QCoro::Task<void> {
        VelloraApp *app = root();
        if (!app || !navigator || !context)
            co_return;
        // The page's own adds run with the page as their context: they stop once it is gone.
        auto page = std::make_shared<QPointer<QWidget>>();
        // The actions arrive by reference, and a coroutine frame keeps just that reference. The
        // page's callbacks run after this function has waited, so they need a copy of their own.
        const RootActions bound = actions;
        // The callbacks are built before the page they need as a context, so they share a holder
        // that is filled once the page exists. It holds a QPointer, so it reads as null after the
        // page is deleted, and the adds see a dead context.
        auto *library = new TodoLibraryPage(
            app->todoUserTemplateController(),
            [page, bound](TodoLibraryProfession profession, TodoLibraryItem item) -> QCoro::Task<bool> {
                QCoro::Task<bool> adding = bound.addTodoFromLibrary(*page, std::move(profession), std::move(item));
                co_return co_await std::move(adding);
            },
            [page, bound](TodoUserTemplate tpl) {
                // The page expects a plain callback here, with no result to wait for, so the task
                // runs detached under a label. The library add above returns its task instead,
                // because the page uses the answer.
                startDetached(bound.addTodoFromUserTemplate(*page, std::move(tpl)),
                              QStringLiteral("Adding from a template"));
            },
            app->preferences(), app->localization());
        *page = library;
        QCoro::Task<std::optional<std::monostate>> pushing = navigator->push<std::monostate>(library);
        co_await std::move(pushing);
    };
    screens.openCalendar = [root, chinese](ActionContext context, CalendarActions actions) -> QCoro::Task<void> {
        VelloraApp *app = root();
        if (!app || !context)
            co_return;
        TodoCalendarSheetArgs args{
            .categories = app->settingsController().categories(),
            .onCreateForDay =
                [actions](QWidget *from, QDate day) {
                    // Either action may be unset; picking a day or a to-do then does nothing,
                    // where calling an empty std::function would throw.
                    if (actions.createForDay)
                        actions.createForDay(from, day);
                },
            .onOpenTodo =
                [actions](QWidget *from, Todo todo) {
                    if (actions.openTodo)
                        actions.openTodo(from, std::move(todo));
                },
            .sharePreview = desktopSharePreview(chinese),
        };
        QCoro::Task<void> showing =
            showTodoCalendarSheet(context, app->todoController(), app->clock(), std::move(args));
        co_await std::move(showing);
    };
    screens.showListEditor = [root](ActionContext context, std::optional<TodoCategory> list) -> QCoro::Task<void> {
        VelloraApp *app = root();
        if (!app || !context)
            co_return;
        QCoro::Task<bool> editing = showTodoCategoryEditorDialog(context, app->listCatalogue(), app->todoController(),
                                                                 app->privateListUnlocks(), std::move(list));
        // The dialog's answer is dropped: callers of showListEditor can wait for the editor to
        // finish but do not learn whether anything was saved.
        co_await std::move(editing);
    };
    screens.verifyPrivateList = [root](ActionContext context, TodoCategory list) -> QCoro::Task<bool> {
        VelloraApp *app = root();
        if (!app || !context)
            co_return false;
        // Uses the root's privateListUnlocks, as the home page's check and openListPage do, so all
        // three work on one record of unlocked lists.
        QCoro::Task<bool> verifying =
            verifyPrivateCategoryPassword(context, app->privateListUnlocks(), std::move(list));
        co_return co_await std::move(verifying);
    };
    // Needs no root, since the list and the count come with the call. Without a context the answer
    // is no, so nothing is deleted unasked.
    screens.confirmDeleteList = [](ActionContext context, TodoCategory list, qsizetype count) -> QCoro::Task<bool> {
        if (!context)
            co_return false;
        QCoro::Task<bool> asking = confirmDeleteTodoCategory(context, std::move(list), count);
        co_return co_await std::move(asking);
    };
    return screens;
}

namespace {

// The root's Nimbo actions in the form the list page hands on.
TodoListNimboOperations nimboOperations(const RootActions &actions)
{
    TodoListNimboOperations nimbo;
    nimbo.queueTask = actions.queueNimboTask;
    // The page speaks of a worker by text, the root's action by an optional. An id that trims to
    // nothing becomes none; any other id is passed on as it came, so " w1 " keeps its spaces, as
    // trimming serves the test alone.
    nimbo.checkStatus = [check = actions.checkNimboStatus](QString workerId) {
        return check(trimText(workerId).isEmpty() ? std::nullopt : std::optional<QString>(workerId));
    };
    nimbo.requestInterrupt = actions.requestNimboInterrupt;
    nimbo.steerTask = actions.steerNimboTask;
    nimbo.stopQueuedTask = actions.stopNimboQueuedTask;
    nimbo.reassignWorker = actions.reassignNimboWorker;
    nimbo.releaseWorkerTasks = actions.releaseNimboWorkerTasks;
    nimbo.deleteWorker = actions.deleteNimboWorker;
    return nimbo;
}

// The list page's arguments for a target (none: the title search across all lists), without the
// way back to the Nimbo list, which depends on where the page is shown.
TodoListPageArgs listPageArgs(VelloraApp &root, const std::optional<TodoListTarget> &target)
{
    // The arguments mix two ways of holding the root. Controllers, clock, timers and localization
    // are plain pointers, so the root must outlive the page; the callbacks hold this QPointer and
    // check it, since they may be called late.
    QPointer<VelloraApp> app(&root);
    SettingsController &settings = root.settingsController();
    const bool zh = root.localization().isChinese();
    TodoListPageArgs args;
    args.kind = target ? TodoListPageKind::of(*target) : TodoListPageKind::globalSearch();
    args.todoController = &root.todoController();
    args.settingsController = &settings;
    args.localization = &root.localization();
    args.clock = &root.clock();
    args.timers = &root.timers();
    args.appearGate = &root.todoAppearGate();
    // The title is worked out now, from the present language, list names and recently-updated
    // window. It is a value, not a question asked again later.
    args.title = target ? target->title(zh, settings.categories(), nimboNameOf(zh, settings.nimboPreferences()),
                                        settings.recentlyUpdatedWindowMinutes())
                        : zhEn(zh, u"搜索", u"Search");
    const RootActions actions = root.actions();
    args.actions.openAccount = actions.openAccount;
    // Looks the editor up in the root's screens when called, not now, so it works with whatever is
    // set at that time. No root or no editor gives the same empty result as an editor that
    // returned no to-do.
    args.actions.openTodoEditor = [app](ActionContext from,
                                        TodoEditorRequest request) -> QCoro::Task<std::optional<Todo>> {
        if (!app || !app->screens().openTodoEditor)
            co_return std::nullopt;
        QCoro::Task<std::optional<Todo>> editing = app->screens().openTodoEditor(from, std::move(request));
        co_return co_await std::move(editing);
    };
    // Wraps the root's action so that an unset one answers false instead of throwing. The menu
    // services below copy this wrapper, so it has to be set before they are built.
    args.actions.syncNow = [sync = actions.syncNow]() -> QCoro::Task<bool> {
        if (!sync)
            co_return false;
        QCoro::Task<bool> syncing = sync();
        co_return co_await std::move(syncing);
    };
    args.actions.addTodosToTemplates = [app](QList<Todo> todos) -> QCoro::Task<int> {
        if (!app)
            co_return 0;
        QCoro::Task<int> adding = app->todoUserTemplateController().addFromTodos(std::move(todos));
        co_return co_await std::move(adding);
    };
    args.actions.editList = actions.editList;
    args.nimbo = nimboOperations(actions);
    args.nimboHooks = nimboBoardHooks({.localization = &root.localization(),
                                       .clock = &root.clock(),
                                       .openSettings = nimboSettingsOpener(root),
                                       .openReport = nimboReportOpener(root)});
    // Built once per page and copied into the button's callback, which may run after this function
    // has returned. The raw localization pointer inside relies on the root outliving the page, as
    // the arguments above do.
    ListMoreMenuServices more{.localization = &root.localization(),
                              .syncNow = args.actions.syncNow,
                              .editList = actions.editList,
                              .sharePreview = sharePreviewFor(root),
                              .print = systemPrintFor(root),
                              .openNimboSettings = nimboSettingsOpener(root),
                              .pinnedListPlace = pinnedListPlaceOf(app)};
    args.actions.createMoreButton = [more](TodoCategoryDetailPage &page, QWidget *parent) {
        return createListMoreButton(page, parent, more);
    };
    return args;
}

// Checks the context, asks for the passcode if the list is private, builds the arguments, then
// pushes the page. The arguments come after the wait on purpose: they hold plain pointers into the
// root, which must be known to be alive when they are taken.
QCoro::Task<void> openListPage(ActionContext context, QPointer<VelloraApp> app, std::optional<TodoListTarget> target,
                               ListPageOpener opener)
{
    if (!app || !context)
        co_return;
    // Held as a QPointer because the window may close while the passcode question is open.
    QPointer<Navigator> navigator(Navigator::of(context));
    if (!navigator)
        co_return;
    SettingsController &settings = app->settingsController();
    // The passcode of a private list is asked before its page opens.
    if (target && target->categoryId()) {
        if (const std::optional<TodoCategory> list = categoryById(settings.categories(), *target->categoryId());
            list && list->isPrivate()) {
            QCoro::Task<bool> verifying = verifyPrivateCategoryPassword(context, app->privateListUnlocks(), *list);
            const bool unlocked = co_await std::move(verifying);
            // The wait may have lasted any length of time, so the root and the navigator are both
            // tested again before use. The context is not needed from here on, so its end does not
            // matter.
            if (!unlocked || !app || !navigator)
                co_return;
        }
    }
    TodoListPageArgs args = listPageArgs(*app, target);
    // The editor's "see progress" opens the Nimbo list over this page.
    auto pageHolder = std::make_shared<QPointer<QWidget>>();
    // The callback needs the page, and the page needs the arguments this callback is part of. The
    // shared holder breaks that circle: it is empty now, filled right after the page is made, and
    // null again once the page is deleted. With an empty opener the callback does nothing.
    args.actions.openNimboList = [opener, pageHolder] {
        if (opener && *pageHolder)
            opener(*pageHolder, TodoListTarget::nimbo());
    };
    auto *page = new TodoCategoryDetailPage(std::move(args));
    *pageHolder = page;
    QCoro::Task<std::optional<std::monostate>> pushing = navigator->push<std::monostate>(page);
    co_await std::move(pushing);
}

} // namespace

std::function<void(ActionContext)> nimboSettingsOpener(VelloraApp &root, bool withCheckAndRelease)
{
    QPointer<VelloraApp> app(&root);
    // Gives callers a plain function to connect to a button; the coroutine runs detached and
    // carries its own copies of the context and the root pointer.
    return [app, withCheckAndRelease](ActionContext context) {
        startDetached(pushNimboSettingsPage(std::move(context), app, withCheckAndRelease),
                      QStringLiteral("Opening the Nimbo settings"));
    };
}

ListPageOpener listPageOpener(std::function<VelloraApp *()> root)
{
    // The opener passes itself on, so that a page it opens can open the Nimbo list in turn. It
    // refers to itself through a weak pointer, because a shared one would form a cycle that is
    // never freed. The function returned below is the owner.
    auto opener = std::make_shared<ListPageOpener>();
    *opener = [root, weak = std::weak_ptr<ListPageOpener>(opener)](ActionContext context,
                                                                   std::optional<TodoListTarget> target) {
        // Wrapped in a QPointer at once, since openListPage waits and has to notice the root going
        // away.
        QPointer<VelloraApp> app(root());
        // The lock fails once the returned opener and its copies are gone. A page holding the
        // inner function can then still open the Nimbo list, but that list page gets an empty
        // opener and leads no further.
        const std::shared_ptr<ListPageOpener> self = weak.lock();
        startDetached(openListPage(context, app, std::move(target), self ? *self : ListPageOpener{}),
                      QStringLiteral("Opening a list page"));
    };
    // Captures the shared pointer, so the inner function lives as long as any copy of this one.
    return [opener](ActionContext context, std::optional<TodoListTarget> target) { (*opener)(context, target); };
}

StartupGate *makeStartupGate(VelloraApp &root)
{
    QPointer<VelloraApp> self(&root);
    // The gate gets plain pointers to the root's parts, so the root must outlive it. The home page
    // is made by a callback, when the gate asks for it, and not here.
    StartupGateOptions options{
        .preferences = &root.preferences(),
        .settings = &root.settingsController(),
        .localization = &root.localization(),
        .home = [self]() -> QWidget * {
            // The gate expects a widget, so a blank one stands in if the root has gone by then.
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
                .mailboxController = self->mailbox(),
                .services = homePageServices(*self),
            });
        },
        .onOnboardingCompleted = [self]() -> QCoro::Task<void> {
            // Nobody is left to sign in once the root is gone, so the task ends at once without a
            // prompt.
            if (!self)
                co_return;
            QCoro::Task<void> prompting = self->_promptLoginAfterOnboarding();
            co_await std::move(prompting);
        },
    };
    return new StartupGate(std::move(options));
}

} // namespace vellora
