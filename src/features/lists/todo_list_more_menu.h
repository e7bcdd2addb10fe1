#pragma once

#include "app/root_actions.h"
#include "app/root_services.h"
#include "domain/todo/todo_category.h"
#include "features/lists/todo_list_page_model.h"
#include "features/lists/todo_list_printing.h"
#include "features/share/todo_share_preview.h"
#include "ui/popup_menu.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vellora {

class LocalizationScope;
class AccountSession;
class SettingsController;
class TodoCategoryDetailPage;

// The actions of the list page's more menu, in menu order.
enum class ListMoreAction { search, refresh, createGroup, expandSubtasks, share, print, pin, edit, nimboSettings };

// What the more menu calls beyond the page itself.
struct ListMoreMenuServices
{
    const LocalizationScope *localization = nullptr;
    // Manual sync: true when a sync ran; throws on failure.
    std::function<QCoro::Task<bool>()> syncNow{};
    std::function<QCoro::Task<void>(ActionContext, TodoCategory)> editList{};
    ShowTodoSharePreview sharePreview{};
    PrintHtml print{};
    std::function<void(ActionContext)> openNimboSettings{};
    // Where the pinned list shows on this desktop, for the pin guide; none: nowhere.
    std::function<PinnedListPlace()> pinnedListPlace{};
};

// What decides the rows of the menu.
struct ListMoreMenuState
{
    bool supportsGroups = false;
    bool expandSubtasks = false;
    // None: the page offers no pinning.
    std::optional<QString> pinId{};
    bool pinned = false;
    bool canEdit = false;
    bool nimboList = false;
    QString nimboName{};
};

// The widget pin id of a page: the smart list's id for Nimbo, Today and Important, the list's id
// for a user list that exists and is not private; none otherwise (private lists, Other, Recently
// updated, a list that is gone).
std::optional<QString> listPinTargetId(const TodoListPageKind &kind, const std::optional<TodoCategory> &list);

// The menu in four sections (search and refresh; groups and subtasks; share, print and pin;
// edit and the Nimbo settings), a separator between two non-empty ones.
QList<MenuEntry> listMoreMenuEntries(const ListMoreMenuState &state, bool chinese);
std::optional<ListMoreAction> listMoreActionForKey(const QString &key);

// The manual sync of the Refresh row: "Syncing…" while a manual sync runs (nothing started),
// "Sync complete" after a sync that ran, nothing when it did not run, and "Sync failed: " with the
// user's text of the failure (a state error's own message). Snack bars over `from` while it exists.
QCoro::Task<void> refreshSyncFrom(QWidget *from, const AccountSession *account,
                                  std::function<QCoro::Task<bool>()> syncNow, const LocalizationScope *localization);

// The more button of a list page ("list-more-button"): the more icon, or the pin mark and "Pinned
// to widget" while the page is the pinned one; the menu is built each time it opens.
QWidget *createListMoreButton(TodoCategoryDetailPage &page, QWidget *parent, ListMoreMenuServices services);

} // namespace vellora
