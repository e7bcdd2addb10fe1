/*
 * Builds the list page's "more" button and carries out what is chosen from its menu. stateOf reads
 * the page and the settings into a plain state, listMoreMenuEntries turns that into entries, and
 * the chosen entry comes back as a string key that listMoreActionForKey maps to an action for
 * runAction. Longer work runs as detached coroutines, so the page can disappear while it is under
 * way; the button's callbacks therefore hold the page through a QPointer. The button itself
 * doubles as the sign that this list is pinned.
 */
#include "features/lists/todo_list_more_menu.h"

#include "application/state/settings_controller.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/text.h"
#include "features/lists/pinned_widget_guide.h"
#include "features/lists/todo_category_detail_page.h"
#include "features/nimbo/nimbo_texts.h"
#include "l10n/engine_texts.h"
#include "l10n/localization_scope.h"
#include "ui/snack_bar.h"

#include <QPointer>

namespace vellora {

namespace {

constexpr MaterialIcon s_search{"search", 0xe8b6};
constexpr MaterialIcon s_sync{"sync", 0xe627};
constexpr MaterialIcon s_createFolder{"create_new_folder_outlined", 0xe2cc};
constexpr MaterialIcon s_tree{"account_tree_outlined", 0xe97a};
constexpr MaterialIcon s_share{"share_outlined", 0xe80d};
constexpr MaterialIcon s_print{"print_outlined", 0xe8ad};
constexpr MaterialIcon s_pin{"push_pin_outlined", 0xf10d};
constexpr MaterialIcon s_edit{"edit_outlined", 0xe3c9};
constexpr MaterialIcon s_settings{"settings_outlined", 0xe8b8};
constexpr MaterialIcon s_pinMark{"push_pin", 0xf10d};

struct ActionKey
{
    ListMoreAction action;
    const char16_t *key;
};

// Read in both directions: keyOf writes the key into a menu entry and listMoreActionForKey finds
// the action again. An action without a row here gets an empty key, and choosing its entry does
// nothing.
constexpr ActionKey s_keys[] = {
    {ListMoreAction::search, u"list-search"},
    {ListMoreAction::refresh, u"list-refresh"},
    {ListMoreAction::createGroup, u"list-create-group"},
    {ListMoreAction::expandSubtasks, u"list-expand-subtasks"},
    {ListMoreAction::share, u"list-share"},
    {ListMoreAction::print, u"list-print"},
    {ListMoreAction::pin, u"list-pin"},
    {ListMoreAction::edit, u"list-edit"},
    {ListMoreAction::nimboSettings, u"list-nimbo-settings"},
};

QString keyOf(ListMoreAction action)
{
    for (const ActionKey &entry : s_keys) {
        if (entry.action == action)
            return QString::fromUtf16(entry.key);
    }
    return {};
}

// Without a localization the texts are Chinese; refreshSyncFrom follows the same default.
bool chineseOf(const ListMoreMenuServices &services)
{
    return !services.localization || services.localization->isChinese();
}

// A page without a pin target counts as unpinned whatever the settings hold, since the id is
// tested before the comparison. stateOf applies the same test, which keeps the button's mark and
// the menu's check mark in step.
bool isPinned(const TodoCategoryDetailPage &page)
{
    const std::optional<QString> pinId = listPinTargetId(page.kind(), page.currentCategory());
    return pinId && page.settingsController().pinnedListId() == pinId;
}

ListMoreMenuState stateOf(const TodoCategoryDetailPage &page, const ListMoreMenuServices &services)
{
    const SettingsController &settings = page.settingsController();
    ListMoreMenuState state;
    state.supportsGroups = page.supportsGroups();
    state.expandSubtasks = settings.expandTodoSubtasks();
    state.pinId = listPinTargetId(page.kind(), page.currentCategory());
    state.pinned = state.pinId && settings.pinnedListId() == state.pinId;
    // Editing needs a callback to open the editor and a page that shows a category and supports
    // groups.
    state.canEdit = services.editList && page.currentCategory() && page.supportsGroups();
    state.nimboList = page.kind().isNimboList();
    state.nimboName = nimboNameOf(chineseOf(services), settings.nimboPreferences());
    return state;
}

// The page and the callback are taken by value so that the coroutine frame owns them after
// runAction has returned. Completed to-dos are passed along even though they start excluded,
// because the preview offers a switch to include them.
QCoro::Task<void> shareCurrentList(QPointer<TodoCategoryDetailPage> page, ShowTodoSharePreview share)
{
    if (!page || !share)
        co_return;
    QList<Todo> todos = page->activeTodos().toList();
    todos += page->completedTodos().toList();
    TodoSharePreviewRequest request{.includeSubtasksDefault = true,
                                    .kind = QStringLiteral("todo_list"),
                                    .showsIncludeCompleted = true,
                                    .title = page->detailTitleText(),
                                    .todos = std::move(todos),
                                    .initialIncludeCompleted = false};
    QCoro::Task<void> sharing = share(page, std::move(request));
    co_await std::move(sharing);
}

void updateButton(MenuButton *button, const TodoCategoryDetailPage &page, bool chinese)
{
    const bool pinned = isPinned(page);
    button->setGlyph(pinned ? s_pinMark : icons::moreHoriz);
    button->setToolTipText(pinned ? zhEn(chinese, u"已钉到小组件", u"Pinned to widget")
                                  : zhEn(chinese, u"更多", u"More"));
}

// Services and page data are looked up when the entry is chosen, not when the menu was built, so a
// list that has changed in between is handled as it is now. Missing edit or settings callbacks
// make those actions do nothing.
void runAction(TodoCategoryDetailPage &page, const ListMoreMenuServices &services, ListMoreAction action)
{
    const bool chinese = chineseOf(services);
    QPointer<TodoCategoryDetailPage> guard(&page);
    SettingsController &settings = page.settingsController();
    switch (action) {
    case ListMoreAction::search:
        page.startSearch();
        break;
    case ListMoreAction::refresh:
        startDetached(refreshSyncFrom(&page, &settings.account(), services.syncNow, services.localization),
                      QStringLiteral("Manual sync"));
        break;
    case ListMoreAction::createGroup:
        startDetached(page.createGroup(), QStringLiteral("Creating a group"));
        break;
    case ListMoreAction::expandSubtasks:
        settings.setExpandTodoSubtasks(!settings.expandTodoSubtasks());
        break;
    case ListMoreAction::share:
        startDetached(shareCurrentList(guard, services.sharePreview), QStringLiteral("Sharing a list"));
        break;
    case ListMoreAction::print: {
        // Stays empty for a page that does not support groups, which differs from a page that
        // supports them but has an empty list of groups.
        std::optional<QList<TodoListGroup>> groups;
        if (page.supportsGroups())
            groups = page.groups();
        startDetached(printTodoList(&page, services.print, std::move(groups), page.detailTitleText(),
                                    page.activeTodos().toList(), chinese),
                      QStringLiteral("Printing a list"));
        break;
    }
    case ListMoreAction::pin:
        // The target is worked out again here: a list made private while the menu was open no
        // longer has one, and nothing is pinned.
        if (const std::optional<QString> pinId = listPinTargetId(page.kind(), page.currentCategory()))
            startDetached(
                togglePinnedListFrom(&page, &settings.catalogue(), *pinId, chinese,
                                     services.pinnedListPlace ? services.pinnedListPlace() : PinnedListPlace::none),
                QStringLiteral("Pinning a list"));
        break;
    case ListMoreAction::edit:
        if (const std::optional<TodoCategory> list = page.currentCategory(); list && services.editList)
            startDetached(services.editList(guard.data(), *list), QStringLiteral("Editing a list"));
        break;
    case ListMoreAction::nimboSettings:
        if (services.openNimboSettings)
            services.openNimboSettings(guard.data());
        break;
    }
}

} // namespace

// The built-in lists have fixed ids and need no category. Otherwise the given list must be the one
// the page is for and must not be private: a page for "work" gives "work", and gives none once
// that list turns private or is missing.
std::optional<QString> listPinTargetId(const TodoListPageKind &kind, const std::optional<TodoCategory> &list)
{
    if (kind.isNimboList())
        return QStringLiteral("smart_list:nimbo");
    if (kind.isTodayList())
        return QStringLiteral("smart_list:today");
    if (kind.isImportantList())
        return QStringLiteral("smart_list:important");
    if (kind.categoryId() && list && list->id == *kind.categoryId() && !list->isPrivate())
        return list->id;
    return std::nullopt;
}

QList<MenuEntry> listMoreMenuEntries(const ListMoreMenuState &state, bool chinese)
{
    auto entry = [](ListMoreAction action, MaterialIcon icon, QString text, bool checked = false) {
        return MenuEntry{.key = keyOf(action), .text = std::move(text), .icon = icon, .checked = checked};
    };
    // Entries are gathered in four sections so that separators can be placed afterwards, only
    // between sections that have content. With no groups, pin target, editing or settings entry,
    // the sections hold 2, 1, 2 and 0 entries, giving five entries and two separators, with none
    // trailing.
    QList<QList<MenuEntry>> sections(4);
    sections[0] << entry(ListMoreAction::search, s_search, zhEn(chinese, u"搜索", u"Search"))
                << entry(ListMoreAction::refresh, s_sync, zhEn(chinese, u"刷新", u"Refresh"));
    if (state.supportsGroups)
        sections[1] << entry(ListMoreAction::createGroup, s_createFolder, zhEn(chinese, u"创建分组", u"Create Group"));
    sections[1] << entry(ListMoreAction::expandSubtasks, s_tree, zhEn(chinese, u"展开子项", u"Expand subtasks"),
                         state.expandSubtasks);
    sections[2] << entry(ListMoreAction::share, s_share, zhEn(chinese, u"分享清单图片", u"Share List Image"))
                << entry(ListMoreAction::print, s_print, zhEn(chinese, u"发送到打印机", u"Send to Printer"));
    if (state.pinId) {
        sections[2] << entry(ListMoreAction::pin, s_pin,
                             state.pinned ? zhEn(chinese, u"取消钉到小组件", u"Unpin from widget")
                                          : zhEn(chinese, u"钉到小组件", u"Pin to widget"),
                             state.pinned);
    }
    if (state.canEdit)
        sections[3] << entry(ListMoreAction::edit, s_edit, zhEn(chinese, u"编辑清单", u"Edit List"));
    if (state.nimboList) {
        sections[3] << entry(ListMoreAction::nimboSettings, s_settings,
                             chinese ? state.nimboName + QStringLiteral("设置")
                                     : state.nimboName + QStringLiteral(" Settings"));
    }
    QList<MenuEntry> entries;
    for (const QList<MenuEntry> &section : sections) {
        if (section.isEmpty())
            continue;
        if (!entries.isEmpty())
            entries.append(MenuEntry::separator());
        entries += section;
    }
    return entries;
}

std::optional<ListMoreAction> listMoreActionForKey(const QString &key)
{
    for (const ActionKey &entry : s_keys) {
        if (key == QStringView(entry.key))
            return entry.action;
    }
    return std::nullopt;
}

// Does nothing but show a message when a full sync is already running, and returns silently when
// there is no `syncNow`. The language is read and `account` is used before the wait, so neither
// pointer is touched after it; `from` is, and is guarded for that reason.
QCoro::Task<void> refreshSyncFrom(QWidget *from, const AccountSession *account,
                                  std::function<QCoro::Task<bool>()> syncNow, const LocalizationScope *localization)
{
    QPointer<QWidget> guard(from);
    const bool chinese = !localization || localization->isChinese();
    if (account && account->fullSyncing()) {
        showSnackBar(from, zhEn(chinese, u"正在同步…", u"Syncing…"));
        co_return;
    }
    if (!syncNow)
        co_return;
    // The exception is kept rather than reported in the handler, so that the one check of `guard`
    // below covers success and failure alike. The call to syncNow sits inside the try as well,
    // which also catches an exception thrown before there is a task to await.
    std::exception_ptr failure;
    bool ran = false;
    try {
        QCoro::Task<bool> syncing = syncNow();
        ran = co_await std::move(syncing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (!failure) {
        // A sync that returns false without throwing ends without a message.
        if (ran)
            showSnackBar(guard, zhEn(chinese, u"同步完成", u"Sync complete"));
        co_return;
    }
    // A state error's own sentence, an AppError's catalogue text, in the screen's language.
    const QString reason = failureTextForScreen(chinese, failure, zhEn(chinese, u"未知错误", u"Unknown error"));
    showSnackBar(guard, zhEn(chinese, u"同步失败：", u"Sync failed: ") + reason);
}

QWidget *createListMoreButton(TodoCategoryDetailPage &page, QWidget *parent, ListMoreMenuServices services)
{
    const bool chinese = chineseOf(services);
    QPointer<TodoCategoryDetailPage> guard(&page);
    // The menu callback, the trigger handler and the update share this one copy of the services.
    // `chinese` has to be read before the move empties `services`. The localization is held as a
    // plain pointer and read on later calls, so it must outlive their use.
    auto shared = std::make_shared<ListMoreMenuServices>(std::move(services));
    auto *button = new MenuButton(
        zhEn(chinese, u"更多", u"More"),
        [guard, shared] {
            return guard ? listMoreMenuEntries(stateOf(*guard, *shared), chineseOf(*shared)) : QList<MenuEntry>{};
        },
        parent, icons::moreHoriz);
    button->setObjectName(QStringLiteral("list-more-button"));
    button->setMenuOptions({.minimumWidth = 200, .objectName = QStringLiteral("list-more-menu"), .alignRight = true});
    if (page.isEmbedded())
        button->setSizes(40, 22);
    // An unknown key or a page that is already gone is ignored.
    QObject::connect(button, &MenuButton::triggered, button, [guard, shared](const QString &key) {
        if (const std::optional<ListMoreAction> action = listMoreActionForKey(key); guard && action)
            runAction(*guard, *shared, *action);
    });
    // The pin mark follows the stored pinned list and the page's list (renamed, made private, gone).
    auto update = [button, guard, shared] {
        if (guard)
            updateButton(button, *guard, chineseOf(*shared));
    };
    // With the button as context, the connection ends when the button is destroyed, so the plain
    // `button` pointer in `update` stays valid for each call.
    QObject::connect(&page.settingsController(), &SettingsController::changed, button, update);
    // The button starts with the plain glyph, so a list that is already pinned needs this first
    // update to show its mark.
    update();
    return button;
}

} // namespace vellora
