#pragma once

#include "core/list_icons.h"
#include "domain/todo/recently_updated_groups.h"
#include "domain/todo/todo_category.h"
#include "domain/todo/todo_list_group.h"
#include "domain/todo/todo_list_target.h"
#include "domain/todo/todo_snapshot.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// What the list page shows, apart from drawing it: which to-dos, which body, the search match,
// the groups' rows and menus. Plain functions over the controllers' snapshots, so the page and its
// tests share them.
namespace vellora {

class TodoController;

// What one list page shows: a list target (a user list or a smart list), or the title search
// across all lists (no target).
class TodoListPageKind
{
public:
    static TodoListPageKind of(const TodoListTarget &target) { return TodoListPageKind(target); }
    static TodoListPageKind globalSearch() { return TodoListPageKind(std::nullopt); }

    const std::optional<TodoListTarget> &target() const { return m_target; }
    bool isGlobalSearch() const { return !m_target; }
    // Set only for a user list.
    std::optional<QString> categoryId() const { return m_target ? m_target->categoryId() : std::nullopt; }
    bool is(TodoListTargetKind kind) const { return m_target && m_target->kind() == kind; }
    bool isNimboList() const { return is(TodoListTargetKind::nimbo); }
    bool isOrphanOnly() const { return is(TodoListTargetKind::orphan); }
    bool isTodayList() const { return is(TodoListTargetKind::today); }
    bool isImportantList() const { return is(TodoListTargetKind::important); }
    bool isRecentlyUpdatedList() const { return is(TodoListTargetKind::recentlyUpdated); }
    // Only a user list page has groups.
    bool supportsGroups() const { return is(TodoListTargetKind::category) && categoryId().has_value(); }
    // "todo-list-detail-" + ("pane" | "page") + "-" + the target's storage id, or
    // "todo-global-search-page".
    QString pageKey(bool embedded) const;

private:
    explicit TodoListPageKind(std::optional<TodoListTarget> target)
        : m_target(std::move(target))
    {}

    std::optional<TodoListTarget> m_target;
};

// The unfinished and the completed to-dos a page shows, before the title search.
struct TodoListPageTodos
{
    TodoSnapshot active{};
    TodoSnapshot completed{};
};

// A list with a non-empty passcode hash is private.
QSet<QString> privateCategoryIds(const QList<TodoCategory> &categories);
// The to-dos none of whose lists is private (the snapshot itself when no list is private).
TodoSnapshot withoutPrivateCategories(const TodoSnapshot &todos, const QList<TodoCategory> &categories);

// The to-dos of a page: the global search takes every to-do outside private lists; Recently
// updated splits its groups by status; every other page asks the controller with its filter.
// `recentlyUpdated` is read only on the Recently updated page.
TodoListPageTodos listPageTodos(const TodoController &todos, const TodoListPageKind &kind,
                                const QList<TodoCategory> &categories, const RecentlyUpdatedGroups &recentlyUpdated);

// The search text trimmed; none when it is absent or blank (nothing typed).
std::optional<QString> typedSearch(const std::optional<QString> &query);
// The to-dos whose title holds the trimmed query, compared case-insensitively with the
// locale-free lower-case mapping; all of them while nothing is typed.
TodoSnapshot todosMatchingTitle(const TodoSnapshot &todos, const std::optional<QString> &query);

// Which view fills the page under its bar, in the order they are chosen.
enum class TodoListBody {
    globalSearchHint,
    searchEmpty,
    searchResults,
    nimboBoard,
    recentlyUpdated,
    grouped,
    flat,
    empty,
};

// `active`/`completed` are the to-dos after the title search; `searchOpen` is an open search
// (always on the global search page).
TodoListBody chooseListBody(const TodoListPageKind &kind, const std::optional<QString> &searchQuery, bool activeEmpty,
                            bool completedEmpty);

// The icon beside the page's title.
MaterialIcon listPageTitleIcon(const TodoListPageKind &kind, const std::optional<TodoCategory> &category);

// --- Groups of a user list.

// The list's groups with both built-in ones; the two built-in groups when there is no list.
QList<TodoListGroup> listPageGroups(const std::optional<TodoCategory> &category);
// The group's order of its to-dos: unchanged by importance; by last update, latest first, equal
// moments by sortOrder, smallest first.
TodoSnapshot sortedByGroupMode(const TodoListGroup &group, const TodoSnapshot &todos);
// The unfinished to-dos that show in `group` (a to-do naming a missing or the completed group
// shows in the default group), in the group's order.
TodoSnapshot todosInGroup(const QList<TodoListGroup> &groups, const TodoListGroup &group,
                          const TodoSnapshot &unfinished);

enum class TodoGroupMenuAction { createTodo, sortByImportance, sortByUpdatedAt, rename, moveUp, moveDown, deleteGroup };

// One row of a group's menu; a divider comes before it when `dividerBefore`.
struct TodoGroupMenuRow
{
    TodoGroupMenuAction action;
    bool checked = false;
    bool dividerBefore = false;

    friend bool operator==(const TodoGroupMenuRow &, const TodoGroupMenuRow &) = default;
};

// The rows of a group's menu, by the group's place among the active groups and whether the page
// has a list id.
QList<TodoGroupMenuRow> groupMenuRows(const QList<TodoListGroup> &groups, const TodoListGroup &group, bool hasListId);
QString groupMenuText(TodoGroupMenuAction action, bool chinese);
// "group-menu-create", ...; "group-delete-" + the group id for Delete.
QString groupMenuKey(TodoGroupMenuAction action, const QString &groupId);

// The to-dos of the whole collection, of any list and status, that name the group and are not
// deletion marks.
qsizetype todosNamingGroup(const TodoSnapshot &all, const QString &groupId);

// "删除分组？" question's text for a group holding `count` to-dos.
QString deleteGroupMessage(const QString &name, qsizetype count, bool chinese);

// --- Recently updated.

// The three sections in their order.
inline constexpr std::array<QStringView, 3> kRecentlyUpdatedSections{u"created", u"updated", u"completed"};
QString recentlyUpdatedSectionTitle(QStringView key, bool chinese);
const TodoSnapshot &recentlyUpdatedSection(const RecentlyUpdatedGroups &groups, QStringView key);
// The windows the time-range menu offers, in minutes.
inline constexpr std::array<int, 8> kRecentlyUpdatedWindows{30, 60, 120, 360, 720, 1440, 4320, 10080};

// Where a created to-do is scrolled to before its card exists: index x 76 within [0, maximum],
// the maximum itself for the last unfinished to-do.
int revealOffsetFor(qsizetype index, qsizetype activeCount, int maximum);
inline constexpr int kEstimatedRowHeight = 76;

} // namespace vellora
