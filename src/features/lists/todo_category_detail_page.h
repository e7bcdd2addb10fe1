#pragma once

#include "app/root_actions.h"
#include "core/date_time.h"
#include "core/timers.h"
#include "features/lists/todo_drag_preview.h"
#include "features/lists/todo_list_page_model.h"
#include "features/lists/todo_list_page_nimbo.h"
#include "ui/popup_menu.h"
#include "ui/route.h"

#include <QCoroTask>

#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;

namespace vellora {

class AppBar;
class IconButton;
class KeyedList;
class LocalizationScope;
class MenuButton;
class ReorderableList;
class SettingsController;
class TextField;
class TodoAppearGate;
class TodoCard;
class TodoCategoryDetailPage;
class TodoController;
class TodoDragProxy;

// What the page is handed besides the two controllers: the actions of the application it calls.
struct TodoListPageActions
{
    // Opens the account page; only handed on to the editor.
    std::function<void(ActionContext)> openAccount{};
    // The to-do editor sheet: the saved to-do, none when cancelled.
    std::function<QCoro::Task<std::optional<Todo>>(ActionContext, TodoEditorRequest)> openTodoEditor{};
    // Manual sync: true when a sync ran; throws on failure.
    std::function<QCoro::Task<bool>()> syncNow{};
    // Adds to-dos to the user templates; the number added.
    std::function<QCoro::Task<int>(QList<Todo>)> addTodosToTemplates{};
    std::function<QCoro::Task<void>(ActionContext, TodoCategory)> editList{};
    // Opens the Nimbo list page (the editor's see-progress action).
    std::function<void()> openNimboList{};
    // Given only for the embedded pane: told when an in-page search opens (true) and closes.
    std::function<void(bool)> onSearchActiveChanged{};
    // The more menu's button of the app bar, built by its owner for this page; none: no more button.
    std::function<QWidget *(TodoCategoryDetailPage &page, QWidget *parent)> createMoreButton{};
};

struct TodoListPageArgs
{
    TodoListPageKind kind = TodoListPageKind::globalSearch();
    TodoController *todoController = nullptr;
    SettingsController *settingsController = nullptr;
    const LocalizationScope *localization = nullptr;
    const Clock *clock = nullptr;
    Timers *timers = nullptr;
    // The window's appear gate (new cards wait for the editor to close); none: cards never wait.
    TodoAppearGate *appearGate = nullptr;
    // The title when no list name is found (the target's title; "搜索" / "Search" for the search).
    QString title{};
    // The right pane of the home page's split layout.
    bool embedded = false;
    TodoListPageActions actions{};
    TodoListNimboOperations nimbo{};
    // The Nimbo members (board, Worker button, hand-off actions); none leaves them out.
    TodoListNimboHooksFactory nimboHooks{};
};

// The page of one list target: a user list (grouped), a smart list (Today, Important, Nimbo,
// Other, Recently updated), or the title search across all lists. Reads everything from the two
// controllers and writes only through their operations. The body is one keyed list of cards and
// headers: a background change (a sync, the mailbox poll, the focus ticker) updates the cards in
// place and keeps the scroll position, an open menu and a focused field.
class TodoCategoryDetailPage final
    : public Page
    , public TodoListPageHost
{
    Q_OBJECT

public:
    explicit TodoCategoryDetailPage(TodoListPageArgs args, QWidget *parent = nullptr);
    ~TodoCategoryDetailPage() override;

    const TodoListPageKind &kind() const { return m_args.kind; }

    // The to-dos the page shows, after the title search.
    const TodoSnapshot &activeTodos() const { return m_active; }
    const TodoSnapshot &completedTodos() const { return m_completed; }
    // The page's list in the catalogue (none on smart lists, the search, or once the list is gone).
    std::optional<TodoCategory> currentCategory() const;
    bool supportsGroups() const { return m_args.kind.supportsGroups(); }
    QList<TodoListGroup> groups() const { return listPageGroups(currentCategory()); }
    TodoListBody body() const { return m_body; }
    KeyedList *list() const { return m_list; }
    // The title text: the window's title on Recently updated, else the list's name, else `title`.
    QString detailTitleText() const;
    // Recently updated sections collapsed on this page (memory only).
    const QSet<QString> &collapsedRecentlyUpdatedSections() const { return m_collapsedRecent; }

    // --- Search.
    const std::optional<QString> &searchQuery() const { return m_searchQuery; }
    bool searchFieldVisible() const { return m_searchQuery.has_value() || m_args.kind.isGlobalSearch(); }
    bool inPageSearch() const { return m_searchQuery.has_value() && !m_args.kind.isGlobalSearch(); }
    void startSearch();
    void exitSearch();

    // --- Actions (the more menu and the drag reordering use them too).
    QCoro::Task<void> openEditor(std::optional<Todo> todo = std::nullopt,
                                 std::optional<QString> initialGroupId = std::nullopt);
    QCoro::Task<void> scrollToTodo(QString todoId);
    QCoro::Task<void> confirmDeleteTodo(Todo todo);
    QCoro::Task<void> addTodoToTemplates(Todo todo);
    void onGroupMenuAction(const TodoListGroup &group, TodoGroupMenuAction action);
    QCoro::Task<void> createGroup();
    QCoro::Task<void> renameGroup(TodoListGroup group);
    QCoro::Task<void> deleteGroup(TodoListGroup group);
    // Brings the page up to date now (changes are otherwise applied once per turn of the loop).
    void refresh() override;

    // --- TodoListPageHost.
    TodoController &todoController() const override { return *m_args.todoController; }
    SettingsController &settingsController() const override { return *m_args.settingsController; }
    bool isNimboList() const override { return m_args.kind.isNimboList(); }
    bool isEmbedded() const override { return m_args.embedded; }
    const TodoListNimboOperations &nimboOperations() const override { return m_args.nimbo; }
    TodoCard *buildActiveTodoCard(const Todo &todo, const TodoListCardOptions &options, QWidget *parent) override;
    void updateActiveTodoCard(TodoCard *card, const Todo &todo, const TodoListCardOptions &options) override;
    TodoCard *itemFor(const QString &todoId) const override;
    QWidget *context() override { return this; }

    bool onPopRequest() override;

    // --- Drag reordering (the flat view and the groups sorted by importance).
    ReorderableList *reorderer() const { return m_reorder; }
    // The importance the dragged card shows while it is held where it is; none outside a drag.
    std::optional<int> dragPreviewImportance() const { return m_dragPreviewImportance; }
    // The grouped view's reorderable rows (the active groups' headers and to-dos), as shown.
    const QList<GroupDragRow> &groupRows() const { return m_groupRows; }

Q_SIGNALS:
    void dragPreviewImportanceChanged();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Row;

    bool chinese() const;
    void scheduleRefresh();
    void rebuildBar();
    void retranslate();
    KeyedListDelegate rowDelegate();
    void placeNewTodoButton();
    QList<KeyedItem> buildRows();
    void addCardRow(QList<KeyedItem> &items, const TodoSnapshot::Item &todo, const QString &key, bool dimmed,
                    bool withNimboActions, const TodoListBoardRow *board = nullptr);
    void addGroupedRows(QList<KeyedItem> &items);
    void addRecentlyUpdatedRows(QList<KeyedItem> &items);
    void addSearchRows(QList<KeyedItem> &items);
    QWidget *createRow(const KeyedItem &item);
    void updateRow(QWidget *widget, const KeyedItem &item);
    int estimateRow(const KeyedItem &item, int width) const;
    TodoCardContent cardContent(const Todo &todo, const TodoListCardOptions &options) const;
    TodoCardActions cardActions(const Todo &todo, bool withNimboActions);
    quint64 contentStamp() const;
    QList<MenuEntry> groupMenuEntries(const QString &groupId) const;
    void toggleGroupCollapsed(const QString &groupId);
    QCoro::Task<void> chooseRecentlyUpdatedWindow();
    void showErrorSnack();
    QList<TodoCategory> editorCategories() const;
    void revealTodoSlot(qsizetype index);
    // Drag reordering (todo_category_detail_page_reorder.cpp).
    void setUpReordering();
    qsizetype reorderableRowCount() const;
    bool canDragRow(qsizetype index) const;
    void onReorder(qsizetype oldIndex, qsizetype newIndex);
    void onGroupedReorder(const QList<GroupDragRow> &rows, qsizetype oldIndex, qsizetype newIndex);
    QWidget *buildDragProxy(qsizetype index, QVariantAnimation *lift);
    void setDragPreviewImportance(std::optional<int> importance);
    friend class TodoDragProxy;

    TodoListPageArgs m_args;
    std::unique_ptr<TodoListNimboHooks> m_nimboHooks;
    RecentlyUpdatedGroups m_recentGroups;
    TodoSnapshot m_active;
    TodoSnapshot m_completed;
    TodoListBody m_body = TodoListBody::empty;
    std::optional<QString> m_searchQuery;
    QSet<QString> m_collapsedRecent;
    QHash<QString, std::shared_ptr<Row>> m_rows;
    // contentStamp() of the rows being built: taken once per refresh, not per card.
    quint64 m_rowsStamp = 0;
    bool m_refreshQueued = false;
    QList<GroupDragRow> m_groupRows;
    std::optional<int> m_dragPreviewImportance;

    AppBar *m_bar;
    QWidget *m_titleRow;
    QLabel *m_titleIcon;
    QLabel *m_titleText;
    QLabel *m_lockMark;
    // The search's back arrow and field, shown in the title's place.
    QWidget *m_searchBox;
    IconButton *m_searchBack;
    TextField *m_searchField = nullptr;
    QWidget *m_clearButton;
    QPushButton *m_windowButton = nullptr;
    QWidget *m_workerButton = nullptr;
    QWidget *m_moreButton = nullptr;
    QStackedWidget *m_stack;
    KeyedList *m_list;
    ReorderableList *m_reorder = nullptr;
    QPointer<TodoDragProxy> m_dragProxy;
    QWidget *m_hint;
    QLabel *m_hintText;
    QLabel *m_hintPrivate;
    QLabel *m_searchEmpty;
    QLabel *m_emptyState;
    QPushButton *m_newTodo;
};

// The page of a list target, as the app opens it (pushed, or as the split view's pane), with the
// key "todo-list-detail-page-" + the target's storage id; or the global search page.
using TodoListPageFactory = std::function<TodoCategoryDetailPage *(TodoListPageKind kind, bool embedded)>;

} // namespace vellora
