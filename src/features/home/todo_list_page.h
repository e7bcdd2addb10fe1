#pragma once

#include "app/root_actions.h"
#include "application/state/todo_controller.h"
#include "core/date_time.h"
#include "domain/todo/todo_list_target.h"
#include "ui/route.h"

#include <QCoroTask>

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace vellora {

class Clock;
class FocusSessionController;
class HomeDrawerSurface;
class HomeProfileDrawer;
class HomeProfileHeader;
class LocalizationScope;
class AppPreferences;
class MailboxController;
class ListCatalogue;
class Navigator;
class NimboPreferences;
class NimboWorkerRegistry;
class PendingLink;
class SettingsController;
class TodoListPage;

// A list page the home page asks for: pushed, embedded as the split view's pane, or the search over
// all to-dos.
struct HomeListPageRequest
{
    // None: the search over all to-dos.
    std::optional<TodoListTarget> target{};
    QString title{};
    // The right pane of the split view.
    bool embedded = false;
    // Embedded only: the page tells whether its in-page search is open.
    std::function<void(bool)> onSearchActiveChanged{};
    // Opens the Nimbo list through the home page (pushed, or selected in the split view).
    std::function<void()> openNimboList{};
};

// Builds the list page for a request; the home page names it ("todo-list-detail-page-<id>",
// "todo-list-detail-pane-<id>", "todo-global-search-page") and owns it from then on.
using HomeListPageFactory = std::function<QWidget *(const HomeListPageRequest &)>;

// The to-do editor the home page opens: an existing to-do, or a new one (on a day of the calendar).
struct HomeEditorRequest
{
    std::optional<Todo> todo{};
    std::optional<DateTime> plannedDate{};
    // The lists offered; never empty (a fallback list when the catalogue is).
    QList<TodoCategory> categories{};
    QString initialCategoryId{};
    std::function<void()> openNimboList{};
};

// The calendar sheet of the date button.
struct HomeCalendarRequest
{
    QList<TodoCategory> categories{};
    std::function<void(DateTime day)> createForDay{};
    std::function<void(Todo todo)> openTodo{};
};

// The "My Lists" section placed in the home page: its header, and the body that the welcome block
// replaces while the home is empty. The section reads the home page and rebuilds on rebuilt().
struct HomeListsSection
{
    QWidget *header = nullptr;
    QWidget *body = nullptr;
};

// What the home page opens beyond its controllers. Absent seams do nothing.
struct HomePageServices
{
    // openAppSettings, openAccount, createList, openTodoLibrary, editList, deleteList,
    // setCategoryCollapsed, reorderCategories, syncNow, addTodosToTemplates.
    RootActions actions{};
    HomeListPageFactory listPage{};
    // The private-list lock: true when the list may be opened.
    std::function<QCoro::Task<bool>(ActionContext, TodoCategory)> verifyPrivateList{};
    // Completes with the saved to-do, none when the editor closed without saving.
    std::function<QCoro::Task<std::optional<Todo>>(ActionContext, HomeEditorRequest)> openEditor{};
    std::function<QCoro::Task<void>(ActionContext, HomeCalendarRequest)> openCalendar{};
    std::function<void(ActionContext)> openNimboSettings{};
    std::function<void(ActionContext)> openMailbox{};
    std::function<void(ActionContext)> openAppearance{};
    std::function<void(ActionContext)> openAbout{};
    // The lists section; none: a plain stand-in with one row per list.
    std::function<HomeListsSection(TodoListPage &home)> listsSection{};
    // The Nimbo board (setup banner and card) above the lists; none leaves its place empty.
    std::function<QWidget *(TodoListPage &home)> nimboBoard{};
    // The Nimbo setup banner between the header and the scrolling content; none leaves no gap. The
    // page sets its contents margins (its place); it hides itself while it is not due.
    std::function<QWidget *(TodoListPage &home)> nimboBanner{};
};

struct HomePageArgs
{
    TodoController *todoController = nullptr;
    SettingsController *settingsController = nullptr;
    // Listened to only: a change rebuilds the page. May be absent.
    FocusSessionController *focusController = nullptr;
    const LocalizationScope *localization = nullptr;
    const Clock *clock = nullptr;
    // The links the root leaves for the home page: a list ("" = home) and a to-do.
    PendingLink *pendingListLink = nullptr;
    PendingLink *pendingTodoLink = nullptr;
    // The drawer's mail button follows it; may be absent.
    MailboxController *mailboxController = nullptr;
    HomePageServices services{};
};

// The home page: the profile header, the Nimbo board, the lists (or the welcome block) and the
// "Find Something" button; the profile drawer sliding in from the left; and from 600 wide a split
// view with the selected list's page beside the lists. It owns no data, only view state: the
// drawer's position, the greeting slot, the split selection and the list page it pushed.
class TodoListPage final : public Page
{
    Q_OBJECT

public:
    static constexpr int kDrawerMs = 250;
    static constexpr int kGreetingCheckMs = 60'000;

    explicit TodoListPage(HomePageArgs args, QWidget *parent = nullptr);
    ~TodoListPage() override;

    const HomePageArgs &args() const { return m_args; }
    // The parts of the settings the home page's Nimbo board and lists section read.
    AppPreferences &appPreferences() const;
    ListCatalogue &listCatalogue() const;
    NimboPreferences &nimboPreferences() const;
    NimboWorkerRegistry &workerRegistry() const;
    bool chinese() const;

    // --- Content.
    // Named lists (trimmed name not empty), the ones not collapsed, the collapsed ones; catalogue order.
    QList<TodoCategory> categoryLists() const;
    QList<TodoCategory> activeCategoryLists() const;
    QList<TodoCategory> collapsedCategoryLists() const;
    QSet<QString> knownCategoryIdSet() const;
    TodoListProgress listProgress(const TodoViewFilter &filter) const;
    // The Other view: to-dos in none of the named lists.
    TodoListProgress orphanProgress() const;
    bool isEmptyHome() const { return m_emptyHome; }
    bool collapsedSectionExpanded() const { return m_collapsedSectionExpanded; }
    void setCollapsedSectionExpanded(bool expanded);
    // Brings everything shown up to date now (changes are otherwise applied once per turn of the loop).
    void rebuild();

    // --- Drawer.
    void openDrawer();
    void closeDrawer();
    bool isDrawerVisible() const;
    double drawerValue() const { return m_drawerValue; }
    int drawerWidth() const;
    void onDrawerDragStart();
    void onDrawerDragUpdate(double deltaX);
    void onDrawerDragEnd(double velocity);
    HomeProfileDrawer *drawer() const { return m_drawer; }
    HomeProfileHeader *header() const { return m_header; }

    // --- Greeting.
    int greetingNonce() const { return m_greetingNonce; }
    void shuffleGreetingMessage();
    // The 60-second check: a new four-hour slot brings back its default phrase.
    void checkGreetingSlot();

    // --- Opening lists and the split view.
    // The smart lists' and a list's title in the UI language.
    QString targetTitle(const TodoListTarget &target) const;
    // A private list asks for its passcode first; from 600 wide it selects the list in the pane,
    // else pushes its page (completes when that page closes).
    QCoro::Task<void> openListDetail(TodoListTarget target, QString title);
    void openSmartList(const TodoListTarget &target);
    bool isSplitLayout() const { return m_lastSplitLayout.value_or(false); }
    const std::optional<TodoListTarget> &splitTarget() const { return m_splitTarget; }
    void setSplitTarget(const TodoListTarget &target);
    const std::optional<TodoListTarget> &detailRouteTarget() const { return m_detailRouteTarget; }
    Route *detailRoute() const { return m_detailRoute; }
    // The pane's page or placeholder (null while narrow).
    QWidget *splitPane() const { return m_paneContent; }
    bool embeddedSearchActive() const { return m_embeddedSearchActive; }

    // --- Other pages.
    QCoro::Task<void> openHomeEditor(std::optional<Todo> todo, std::optional<DateTime> plannedDate);
    QCoro::Task<void> openCalendar();
    QCoro::Task<void> openGlobalTodoSearch();
    QCoro::Task<void> openTutorial();

    // Back (Esc, Alt+Left, the mouse's back button): opens the drawer, or closes an open one.
    bool onPopRequest() override;

Q_SIGNALS:
    // After every rebuild: what the hosted sections show may have changed.
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void scheduleRebuild();
    void layoutOverlays();
    void setDrawerValue(double value);
    void animateDrawerTo(double target);
    void focusOpenDrawer();
    void syncSplitLayout(bool split);
    void restoreSplitTarget();
    void expandSelectionIntoDetailRoute();
    void collapseDetailRouteIntoSelection();
    void updateSplitPane(bool split);
    QWidget *buildDetailPage(const TodoListTarget &target, const QString &title, bool embedded);
    QCoro::Task<void> pushListDetailTarget(TodoListTarget target, QString title, bool animate);
    void consumePendingListDeepLink();
    void consumePendingTodoDeepLink();
    void retranslate();

    HomePageArgs m_args;
    bool m_emptyHome = false;
    bool m_collapsedSectionExpanded = false;
    bool m_rebuildQueued = false;

    // Greeting.
    QTimer m_greetingTimer;
    quint64 m_greetingRotationPeriod = 0;
    int m_greetingNonce = 0;

    // Drawer.
    double m_drawerValue = 0;
    std::optional<double> m_drawerDragStartValue;
    std::optional<double> m_drawerDragExtent;
    QPointer<QVariantAnimation> m_drawerAnimation;

    // Split view.
    std::optional<bool> m_lastSplitLayout;
    std::optional<TodoListTarget> m_splitTarget;
    QPointer<Route> m_detailRoute;
    std::optional<TodoListTarget> m_detailRouteTarget;
    bool m_embeddedSearchActive = false;
    // Waits for the home page's route to be on top again before pushing the narrowed selection.
    QMetaObject::Connection m_expandWhenOnTop;

    QPointer<Navigator> m_watchedNavigator;

    // Widgets.
    QWidget *m_listsColumn = nullptr;
    HomeProfileHeader *m_header = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_nimboBoard = nullptr;
    QWidget *m_nimboBanner = nullptr;
    HomeListsSection m_lists{};
    QWidget *m_welcome = nullptr;
    QPushButton *m_findSomething = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_pane = nullptr;
    QVBoxLayout *m_paneLayout = nullptr;
    QPointer<QWidget> m_paneContent;
    HomeDrawerSurface *m_edgeStrip = nullptr;
    HomeDrawerSurface *m_scrim = nullptr;
    HomeProfileDrawer *m_drawer = nullptr;
};

} // namespace vellora
