/*
 * Shows the to-dos of one list, of the recently updated list or of a global search, under a bar
 * and with a floating button for a new one. Change signals go through scheduleRefresh(), which
 * joins them into one refresh(); that recomputes the to-dos, chooses the body, then updates the
 * bar and the texts. m_searchQuery steers all of this: no value means no search, an empty value
 * means a search with nothing typed yet. Dialogs, the editor and frame waits are coroutines
 * wrapped in whileAlive(), as the page may be destroyed while they are pending.
 */
#include "features/lists/todo_category_detail_page.h"

#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "domain/nimbo/nimbo_queue_group.h"
#include "domain/todo/recently_updated_list_title.h"
#include "features/lists/fallback_list.h"
#include "features/lists/todo_list_labels.h"
#include "features/lists/todo_list_page_dialogs.h"
#include "features/todos/todo_card.h"
#include "l10n/app_localizations.h"
#include "l10n/error_texts.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/keyed_list.h"
#include "ui/motion.h"
#include "ui/navigator.h"
#include "ui/popup_menu.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QCoroTimer>

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QHashFunctions>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace vellora {

using todo_list::plainLabel;
using todo_list::sizedFont;

namespace {

// One wait of `frame`, as a task that whileAlive can guard.
QCoro::Task<void> nextFrame(std::chrono::milliseconds frame)
{
    co_await QCoro::sleepFor(frame);
}

constexpr MaterialIcon s_lockIcon{"lock_outline", 0xe899};
constexpr MaterialIcon s_searchIcon{"search", 0xe8b6};
constexpr MaterialIcon s_addIcon{"add", 0xe145};

constexpr int s_scrollMilliseconds = 280;
// scrollToTodo() waits up to four of these, 64 ms, for a new row to get its widget before it
// scrolls by estimate.
constexpr int s_frameMilliseconds = 16;

QLabel *centredText(const QString &name, QWidget *parent)
{
    QLabel *label = plainLabel(name, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

TodoCategoryDetailPage::TodoCategoryDetailPage(TodoListPageArgs args, QWidget *parent)
    : Page(parent)
    , m_args(std::move(args))
    , m_bar(new AppBar(QString(), this))
    , m_titleRow(new QWidget(this))
    , m_titleIcon(plainLabel(QStringLiteral("list-title-icon"), m_titleRow))
    , m_titleText(plainLabel(QStringLiteral("list-title"), m_titleRow))
    , m_lockMark(plainLabel(QStringLiteral("list-title-lock"), m_titleRow))
    , m_searchBox(new QWidget(this))
    , m_searchBack(new IconButton(icons::arrowBack, QString(), m_searchBox))
    , m_clearButton(new IconButton(icons::close, QString(), this))
    , m_stack(new QStackedWidget(this))
    , m_list(new KeyedList(rowDelegate(), this))
    , m_hint(new QWidget(this))
    , m_hintText(centredText(QStringLiteral("global-search-hint"), m_hint))
    , m_hintPrivate(centredText(QStringLiteral("global-search-private-hint"), m_hint))
    , m_searchEmpty(centredText(QStringLiteral("list-search-empty"), this))
    , m_emptyState(centredText(QStringLiteral("list-empty"), this))
    , m_newTodo(new QPushButton(this))
{
    // The code below dereferences the two controllers without further checks, and the assertion is
    // active in debug builds alone. The localization is optional and tested wherever it is used.
    Q_ASSERT(m_args.todoController && m_args.settingsController && m_args.clock && m_args.timers);
    setObjectName(m_args.kind.pageKey(m_args.embedded));
    // Created before the bar is filled, since the worker button further down comes from these
    // hooks.
    if (m_args.nimboHooks)
        m_nimboHooks = m_args.nimboHooks(*this);
    // A global search is in search mode from the start, and exitSearch() refuses to leave it.
    if (m_args.kind.isGlobalSearch())
        m_searchQuery = QString();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The bar: title row (icon, name, lock) or the search field, and the kind's actions.
    m_bar->setFixedHeight(m_args.embedded ? 48 : AppBar::height);
    auto *titleLayout = new QHBoxLayout(m_titleRow);
    titleLayout->setContentsMargins(m_args.embedded ? 12 : 0, 0, 0, 0);
    titleLayout->setSpacing(8);
    m_titleIcon->setFont(materialIconFont(22));
    setStyleRole(m_titleIcon, StyleRole::icon);
    setStyleRole(m_titleText, m_args.embedded ? StyleRole::title : StyleRole::appBarTitle);
    if (m_args.embedded)
        m_titleText->setFont(sizedFont(this, 16, QFont::DemiBold));
    m_lockMark->setFont(materialIconFont(16));
    m_lockMark->setText(s_lockIcon.glyph());
    setStyleRole(m_lockMark, StyleRole::muted);
    titleLayout->addWidget(m_titleIcon);
    titleLayout->addWidget(m_titleText, 0);
    titleLayout->addWidget(m_lockMark);
    titleLayout->addStretch(1);

    m_searchBox->hide();
    auto *searchRow = new QHBoxLayout(m_searchBox);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(4);
    searchRow->addWidget(m_searchBack);
    m_searchBack->setObjectName(QStringLiteral("list-search-back"));
    m_searchBack->hide();
    connect(m_searchBack, &QAbstractButton::clicked, this, &TodoCategoryDetailPage::exitSearch);
    m_clearButton->setObjectName(QStringLiteral("list-search-clear"));
    m_clearButton->hide();
    // Clearing a field that has text already refreshes through textChanged. A field that is
    // already empty sends no such signal, so the query is set and the page refreshed here as well.
    connect(static_cast<IconButton *>(m_clearButton), &QAbstractButton::clicked, this, [this] {
        if (m_searchField)
            m_searchField->clear();
        m_searchQuery = QString();
        refresh();
    });
    m_bar->addTrailing(m_clearButton);

    if (m_args.kind.isRecentlyUpdatedList()) {
        // A text button (the window's name would not read as an icon), opening the window menu.
        m_windowButton = new QPushButton(this);
        m_windowButton->setObjectName(QStringLiteral("recently-updated-window-button"));
        setStyleRole(m_windowButton, StyleRole::textButton);
        m_windowButton->setFont(sizedFont(this, 14, QFont::DemiBold));
        m_windowButton->setStyleSheet(QStringLiteral("padding: 0px 12px;"));
        m_windowButton->setCursor(Qt::PointingHandCursor);
        // A click while this button's menu is open does not start a second one.
        connect(m_windowButton, &QPushButton::clicked, this, [this] {
            if (!openPopupMenu(m_windowButton))
                startDetached(chooseRecentlyUpdatedWindow(), QStringLiteral("Choosing the recently updated window"));
        });
        m_bar->addTrailing(m_windowButton);
    } else if (!m_args.kind.isGlobalSearch()) {
        // Both factories may return null, which means no button. The members then stay null, and
        // rebuildBar() skips them.
        if (m_nimboHooks && isNimboList()) {
            m_workerButton = m_nimboHooks->createWorkerButton(this);
            if (m_workerButton)
                m_bar->addTrailing(m_workerButton);
        }
        if (m_args.actions.createMoreButton) {
            m_moreButton = m_args.actions.createMoreButton(*this, this);
            if (m_moreButton)
                m_bar->addTrailing(m_moreButton);
        }
    }
    column->addWidget(m_bar);

    // The body: the keyed list, the start hint, the no-match text and the empty state.
    m_list->setObjectName(QStringLiteral("list-view"));
    m_list->setContentPadding(QMargins(16, m_args.embedded ? 0 : 8, 16, 0));
    m_list->setSpacing(8);
    m_list->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_list);
    setUpReordering();

    auto *hintColumn = new QVBoxLayout(m_hint);
    hintColumn->addStretch(1);
    QLabel *hintIcon = centredText(QStringLiteral("global-search-hint-icon"), m_hint);
    hintIcon->setFont(materialIconFont(32));
    hintIcon->setText(s_searchIcon.glyph());
    setStyleRole(hintIcon, StyleRole::muted);
    hintColumn->addWidget(hintIcon);
    hintColumn->addSpacing(10);
    m_hintText->setFont(sizedFont(this, 14));
    hintColumn->addWidget(m_hintText);
    hintColumn->addSpacing(6);
    m_hintPrivate->setFont(sizedFont(this, 12));
    setStyleRole(m_hintPrivate, StyleRole::muted);
    hintColumn->addWidget(m_hintPrivate);
    hintColumn->addStretch(1);
    m_stack->addWidget(m_hint);
    m_stack->addWidget(m_searchEmpty);
    m_emptyState->setContentsMargins(24, 0, 24, 0);
    setStyleRole(m_emptyState, StyleRole::muted);
    m_stack->addWidget(m_emptyState);
    column->addWidget(m_stack, 1);

    // The floating "New Todo" button, 12 above the bottom edge at the right.
    m_newTodo->setObjectName(QStringLiteral("list-new-todo"));
    m_newTodo->setIcon(glyphIcon(s_addIcon, 20, QColor::fromRgba(currentAppPalette().onHighlight)));
    m_newTodo->setCursor(Qt::PointingHandCursor);
    // Without a to-do argument, openEditor() creates a new one.
    connect(m_newTodo, &QPushButton::clicked, this,
            [this] { startDetached(openEditor(), QStringLiteral("Creating a to-do from the list page")); });
    // The button is in no layout: it floats over the stack, so it has to be raised above it and
    // positioned by placeNewTodoButton().
    m_newTodo->raise();

    connect(m_args.todoController, &TodoController::changed, this, &TodoCategoryDetailPage::scheduleRefresh);
    connect(m_args.settingsController, &SettingsController::changed, this, &TodoCategoryDetailPage::scheduleRefresh);
    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this,
                &TodoCategoryDetailPage::scheduleRefresh);
    // Called directly and not queued, so the page has its content before it is first shown.
    refresh();
}

TodoCategoryDetailPage::~TodoCategoryDetailPage() = default;

// The localization scope wins when there is one; otherwise the language comes from the page's
// surroundings through kitChinese().
bool TodoCategoryDetailPage::chinese() const
{
    return m_args.localization ? m_args.localization->isChinese() : kitChinese(this);
}

// Empty for a kind without a list id, and also when the catalogue has no list with that id, so
// callers need a fallback for both.
std::optional<TodoCategory> TodoCategoryDetailPage::currentCategory() const
{
    const std::optional<QString> id = m_args.kind.categoryId();
    if (!id)
        return std::nullopt;
    return categoryById(m_args.settingsController->categories(), *id);
}

// The catalogue's name comes before the title given at opening, so a rename shows up here. The
// given title serves when the list is not in the catalogue.
QString TodoCategoryDetailPage::detailTitleText() const
{
    if (m_args.kind.isRecentlyUpdatedList())
        return recentlyUpdatedListTitle(chinese(), m_args.settingsController->recentlyUpdatedWindowMinutes());
    if (const std::optional<TodoCategory> category = currentCategory())
        return category->name;
    return m_args.title;
}

void TodoCategoryDetailPage::scheduleRefresh()
{
    // A sync merge notifies once per to-do: the page follows once per turn of the loop.
    if (m_refreshQueued)
        return;
    // Further signals return early until refresh() clears the flag, so 200 of them before the
    // queued call runs still cause one refresh. The call is queued on the page itself, so Qt drops
    // it if the page is destroyed first.
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &TodoCategoryDetailPage::refresh, Qt::QueuedConnection);
}

void TodoCategoryDetailPage::refresh()
{
    // Cleared before any work, so a change signalled during the refresh queues another one instead
    // of being lost.
    m_refreshQueued = false;
    const SettingsController &settings = *m_args.settingsController;
    const QList<TodoCategory> &categories = settings.categories();
    // The groups are computed for this kind alone; for the others m_recentGroups is passed on
    // below as it stands.
    if (m_args.kind.isRecentlyUpdatedList()) {
        const auto window = std::chrono::minutes(settings.recentlyUpdatedWindowMinutes());
        m_recentGroups = m_args.todoController->recentlyUpdatedGroups(window);
    }
    const TodoListPageTodos shown = listPageTodos(*m_args.todoController, m_args.kind, categories, m_recentGroups);
    // The filtered lists are kept as members because scrollToTodo() and revealTodoSlot() use
    // m_active for positions, which must match what the page shows.
    m_active = todosMatchingTitle(shown.active, m_searchQuery);
    m_completed = todosMatchingTitle(shown.completed, m_searchQuery);
    m_body = chooseListBody(m_args.kind, m_searchQuery, m_active.isEmpty(), m_completed.isEmpty());

    switch (m_body) {
    case TodoListBody::globalSearchHint:
        m_stack->setCurrentWidget(m_hint);
        break;
    case TodoListBody::searchEmpty:
        m_stack->setCurrentWidget(m_searchEmpty);
        break;
    case TodoListBody::empty:
        m_stack->setCurrentWidget(m_emptyState);
        break;
    default:
        // Rows are rebuilt just for the bodies that show the list, and before the switch, so old
        // rows do not appear. Under the other bodies the hidden list keeps its previous items.
        m_list->setItems(buildRows());
        m_stack->setCurrentWidget(m_list);
        break;
    }
    // The order matters: rebuildBar() may create the search field, and retranslate() then gives it
    // its placeholder and accessible name.
    rebuildBar();
    retranslate();
}

// Runs on every refresh and every resize, so it must be repeatable. The search field is created on
// entering a search and removed on leaving it; building it anew each time would lose the typed
// text and the focus.
void TodoCategoryDetailPage::rebuildBar()
{
    const bool search = searchFieldVisible();
    if (search && !m_searchField) {
        m_searchField = new TextField(QString(), m_searchBox);
        m_searchField->setObjectName(QStringLiteral("list-search-field"));
        m_searchField->setFrame(false);
        // The field stands in for the title: no box around it (the style sheet draws one on every field).
        m_searchField->setStyleSheet(QStringLiteral("border: none; background-color: transparent; padding: 0px;"));
        m_searchField->setFont(sizedFont(this, 16));
        // Each keystroke filters at once through refresh(), which comes back into this method. By
        // then m_searchField is set, so the field is not created twice.
        connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
            m_searchQuery = text;
            refresh();
        });
        m_searchBox->layout()->addWidget(m_searchField);
        m_bar->setTitleWidget(m_searchBox);
        m_searchField->setFocus();
    } else if (!search && m_searchField) {
        // The title row goes back in before the field is removed. deleteLater() keeps the field
        // alive until control returns to the event loop, while the pointer is cleared at once so
        // that the code after it no longer touches the field.
        m_bar->setTitleWidget(m_titleRow);
        m_searchField->deleteLater();
        m_searchField = nullptr;
    } else if (!search) {
        m_bar->setTitleWidget(m_titleRow);
    }

    // The search's own back arrow stands where the automatic one would.
    const bool inPage = inPageSearch();
    m_bar->setAutomaticBack(!m_args.embedded && !inPage);
    m_searchBack->setVisible(inPage);
    m_clearButton->setVisible(inPage);
    // The cast gives the braced list a single element type. Buttons this kind of page does not
    // have are null and skipped; the rest make room while the search field is shown.
    for (QWidget *action : {static_cast<QWidget *>(m_windowButton), m_workerButton, m_moreButton}) {
        if (action)
            action->setVisible(!search);
    }
    m_newTodo->setVisible(!search);

    // The title row.
    const std::optional<TodoCategory> category = currentCategory();
    m_titleIcon->setText(listPageTitleIcon(m_args.kind, category).glyph());
    const QString title = detailTitleText();
    // Leaves 180 pixels of the bar for everything besides the title, but gives the title at least
    // 80: a bar of 600 allows 420, a bar of 200 still allows 80. The full title remains available
    // as the accessible name.
    const int room = std::max(80, m_bar->width() - 180);
    m_titleText->setText(m_titleText->fontMetrics().elidedText(title, Qt::ElideRight, room));
    m_titleText->setAccessibleName(title);
    bool locked = false;
    if (const std::optional<QString> id = m_args.kind.categoryId()) {
        if (const std::optional<TodoCategory> list = categoryById(m_args.settingsController->categories(), *id))
            locked = list->isPrivate();
    }
    m_lockMark->setVisible(locked);
}

// Part of every refresh, so a language change reaches all texts the same way as a data change.
// Widgets that exist only at times, such as the search field and the window button, are tested
// first.
void TodoCategoryDetailPage::retranslate()
{
    const bool zh = chinese();
    m_searchBack->setToolTipText(zhEn(zh, u"退出搜索", u"Exit search"));
    static_cast<IconButton *>(m_clearButton)->setToolTipText(zhEn(zh, u"清除", u"Clear"));
    if (m_searchField)
        m_searchField->setPlaceholderText(m_args.kind.isGlobalSearch()
                                              ? zhEn(zh, u"搜索全部待办的标题", u"Search titles across all lists")
                                              : zhEn(zh, u"搜索待办标题", u"Search todo titles"));
    // Read back from the placeholder just set, so this must follow it.
    if (m_searchField)
        m_searchField->setAccessibleName(m_searchField->placeholderText());
    if (m_windowButton) {
        const QString text = zhEn(zh, u"时间范围", u"Time range");
        m_windowButton->setText(text);
        m_windowButton->setToolTip(text);
        m_windowButton->setAccessibleName(text);
    }
    m_lockMark->setAccessibleName(zhEn(zh, u"私密清单", u"Private list"));
    m_hintText->setText(zhEn(zh, u"输入关键字搜索全部待办", u"Type a keyword to search all todos"));
    m_hintPrivate->setText(zhEn(zh, u"私密清单中的待办不参与全局搜索", u"Todos in private lists are excluded"));
    // The note about excluded lists is shown only when there is at least one private list.
    m_hintPrivate->setVisible(!privateCategoryIds(m_args.settingsController->categories()).isEmpty());
    m_searchEmpty->setText(zhEn(zh, u"未找到匹配的待办", u"No matching todos"));
    m_emptyState->setText(zhEn(zh, u"记下一件想做的事。\n待办只用于安排与回顾，不会催促你完成。",
                               u"Jot down something you want to do.\nTodos are for planning and review, not for "
                               u"pushing you."));
    m_newTodo->setText(zhEn(zh, u"新建待办", u"New Todo"));
    m_newTodo->setAccessibleName(m_newTodo->text());
    // A new label changes the button's width, so it has to be placed again after setText().
    placeNewTodoButton();
}

void TodoCategoryDetailPage::changeEvent(QEvent *event)
{
    Page::changeEvent(event);
    // The icon is drawn with a fixed colour when it is made, so it has to be made again to follow
    // a new palette.
    if (event->type() == QEvent::PaletteChange)
        m_newTodo->setIcon(glyphIcon(s_addIcon, 20, QColor::fromRgba(currentAppPalette().onHighlight)));
}

void TodoCategoryDetailPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    placeNewTodoButton();
    // How much of the title fits depends on the bar's width, so the title is shortened anew.
    rebuildBar();
}

void TodoCategoryDetailPage::placeNewTodoButton()
{
    m_newTodo->adjustSize();
    const QRect area = m_stack->geometry();
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. With the stack at x 0
    // and 400 wide, right() is 399; a button 100 wide goes to 399 - 100 - 16 + 1 = 284 and ends at
    // 384, exactly 16 from the edge.
    m_newTodo->move(area.right() - m_newTodo->width() - 16 + 1, area.bottom() - m_newTodo->height() - 12 + 1);
    m_newTodo->raise();
}

// --- Groups.

QList<MenuEntry> TodoCategoryDetailPage::groupMenuEntries(const QString &groupId) const
{
    // Looked up afresh, because the groups can change between two openings of the menu. An id that
    // matches no group gives an empty menu.
    const QList<TodoListGroup> all = groups();
    const std::optional<TodoListGroup> group = groupById(all, groupId);
    if (!group)
        return {};
    const bool zh = chinese();
    QList<MenuEntry> entries;
    for (const TodoGroupMenuRow &row : groupMenuRows(all, *group, m_args.kind.categoryId().has_value())) {
        if (row.dividerBefore)
            entries.append(MenuEntry::separator());
        // The key is built from the action and the group id together, so entries of different
        // groups can be told apart.
        entries.append(
            {.key = groupMenuKey(row.action, groupId), .text = groupMenuText(row.action, zh), .checked = row.checked});
    }
    return entries;
}

void TodoCategoryDetailPage::toggleGroupCollapsed(const QString &groupId)
{
    const std::optional<QString> listId = m_args.kind.categoryId();
    const std::optional<TodoListGroup> group = groupById(groups(), groupId);
    if (!listId || !group)
        return;
    // Writes the opposite of the stored state. The page is not refreshed here; it follows the
    // controller's change signal.
    m_args.settingsController->setTodoGroupCollapsed(*listId, groupId, !group->collapsed);
}

// Does nothing on a page without a list id, since groups belong to a list. Actions that open a
// dialog or the editor are started detached, because this method cannot wait; the others take
// effect directly in the settings.
void TodoCategoryDetailPage::onGroupMenuAction(const TodoListGroup &group, TodoGroupMenuAction action)
{
    const std::optional<QString> listId = m_args.kind.categoryId();
    if (!listId)
        return;
    SettingsController &settings = *m_args.settingsController;
    switch (action) {
    // The completed group takes no new to-dos, so the action is ignored there.
    case TodoGroupMenuAction::createTodo:
        if (!group.isCompleted())
            startDetached(openEditor(std::nullopt, group.id), QStringLiteral("Creating a to-do in a group"));
        break;
    case TodoGroupMenuAction::sortByImportance:
        settings.setTodoGroupSortMode(*listId, group.id, TodoGroupSortMode::importance);
        break;
    case TodoGroupMenuAction::sortByUpdatedAt:
        settings.setTodoGroupSortMode(*listId, group.id, TodoGroupSortMode::updatedAt);
        break;
    case TodoGroupMenuAction::rename:
        startDetached(renameGroup(group), QStringLiteral("Renaming a group"));
        break;
    case TodoGroupMenuAction::moveUp:
        // The last argument is the direction: true moves the group up, false moves it down.
        settings.moveTodoGroup(*listId, group.id, true);
        break;
    case TodoGroupMenuAction::moveDown:
        settings.moveTodoGroup(*listId, group.id, false);
        break;
    case TodoGroupMenuAction::deleteGroup:
        startDetached(deleteGroup(group), QStringLiteral("Deleting a group"));
        break;
    }
}

// Reports the error the settings controller holds at this moment, so call it right after the
// failed change and before another settings call. Without an error code nothing is shown.
void TodoCategoryDetailPage::showErrorSnack()
{
    const std::optional<QString> code = m_args.settingsController->lastError();
    if (!code)
        return;
    const AppLocalizations &l10n = m_args.localization ? m_args.localization->localizations()
                                   : chinese()         ? AppLocalizations::chinese()
                                                       : AppLocalizations::english();
    showSnackBar(localizedAppError(l10n, *code));
}

// Cancelling the name dialog gives no value and changes nothing. A name the controller refuses is
// reported through showErrorSnack().
QCoro::Task<void> TodoCategoryDetailPage::createGroup()
{
    const std::optional<QString> listId = m_args.kind.categoryId();
    if (!listId)
        co_return;
    const QString title = zhEn(chinese(), u"创建分组", u"Create Group");
    QCoro::Task<std::optional<QString>> asking = whileAlive(this, showTodoGroupNameDialog(this, title));
    const std::optional<QString> name = co_await std::move(asking);
    if (!name)
        co_return;
    if (!m_args.settingsController->addTodoGroup(*listId, *name))
        showErrorSnack();
}

// `group` is a copy, so its id and name stay usable even if the page rebuilds its groups while the
// dialog is open.
QCoro::Task<void> TodoCategoryDetailPage::renameGroup(TodoListGroup group)
{
    const std::optional<QString> listId = m_args.kind.categoryId();
    if (!listId)
        co_return;
    const QString title = zhEn(chinese(), u"重命名分组", u"Rename Group");
    QCoro::Task<std::optional<QString>> asking =
        whileAlive(this, showTodoGroupNameDialog(this, title, group.displayName(chinese())));
    const std::optional<QString> name = co_await std::move(asking);
    if (!name)
        co_return;
    if (!m_args.settingsController->renameTodoGroup(*listId, group.id, *name))
        showErrorSnack();
}

QCoro::Task<void> TodoCategoryDetailPage::deleteGroup(TodoListGroup group)
{
    const std::optional<QString> listId = m_args.kind.categoryId();
    // Only custom groups can be deleted; any other kind is ignored before a question is asked.
    if (!listId || !group.isCustom())
        co_return;
    // Counted over all to-dos and not just those on this page, so a search that hides some of them
    // does not lower the number in the question.
    const qsizetype count = todosNamingGroup(m_args.todoController->todos(), group.id);
    QCoro::Task<bool> asking = whileAlive(this, confirmDeleteTodoGroup(this, group.displayName(chinese()), count));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed)
        co_return;
    // The to-dos give up the group id before the group goes, so none is left naming a group that
    // no longer exists.
    m_args.todoController->clearGroupId(group.id);
    if (!m_args.settingsController->deleteTodoGroup(*listId, group.id))
        showErrorSnack();
}

// --- Search.

void TodoCategoryDetailPage::startSearch()
{
    // A search already running keeps its text; a second start would otherwise reset it.
    if (m_searchQuery)
        return;
    // An empty query, as opposed to none, is what makes refresh() bring up the search field.
    m_searchQuery = QString();
    refresh();
    // Told after the refresh, so the listener finds the page already in search mode.
    if (m_args.actions.onSearchActiveChanged)
        m_args.actions.onSearchActiveChanged(true);
}

void TodoCategoryDetailPage::exitSearch()
{
    if (!m_searchQuery || m_args.kind.isGlobalSearch())
        return;
    // Removing the value ends the search; assigning an empty string would keep the field open.
    m_searchQuery.reset();
    refresh();
    if (m_args.actions.onSearchActiveChanged)
        m_args.actions.onSearchActiveChanged(false);
}

QCoro::Task<void> TodoCategoryDetailPage::chooseRecentlyUpdatedWindow()
{
    QList<MenuEntry> entries;
    const int current = m_args.settingsController->recentlyUpdatedWindowMinutes();
    for (int minutes : kRecentlyUpdatedWindows)
        entries.append({.key = QStringLiteral("recently-updated-window-%1").arg(minutes),
                        .text = recentlyUpdatedListTitle(chinese(), minutes),
                        .checked = minutes == current});
    QCoro::Task<std::optional<QString>> task =
        whileAlive(this, showPopupMenu(m_windowButton, entries, {.alignRight = true}));
    const std::optional<QString> key = co_await std::move(task);
    if (!key)
        co_return;
    // The number follows the last dash of the key, so a key ending in "-60" gives 60. The key
    // format above must keep the minutes as its last part.
    m_args.settingsController->setRecentlyUpdatedWindowMinutes(key->section(u'-', -1).toLongLong());
}

bool TodoCategoryDetailPage::onPopRequest()
{
    // The first back request ends an in-page search and keeps the page; the next one, with no
    // search running, lets it close.
    if (inPageSearch()) {
        exitSearch();
        return false;
    }
    return true;
}

// --- Editor, scrolling, delete, templates.

QList<TodoCategory> TodoCategoryDetailPage::editorCategories() const
{
    const QList<TodoCategory> &categories = m_args.settingsController->categories();
    if (!categories.isEmpty())
        return categories;
    // Without a catalogue the editor still offers the page's own list and every list id in use.
    QList<TodoCategory> substitutes;
    auto add = [&substitutes](const QString &id, const QString &name) {
        // The first entry for an id wins, so the page's own list, added first, keeps its title
        // even when the same id turns up again among the to-dos with the bare id as its name.
        if (std::none_of(substitutes.cbegin(), substitutes.cend(), [&id](const TodoCategory &c) { return c.id == id; }))
            substitutes.append(TodoCategory{.id = id, .name = name});
    };
    if (const std::optional<QString> id = m_args.kind.categoryId())
        add(*id, m_args.title);
    for (const QString &id : m_args.todoController->categoryIds())
        add(id, id);
    return substitutes;
}

QCoro::Task<void> TodoCategoryDetailPage::openEditor(std::optional<Todo> todo, std::optional<QString> initialGroupId)
{
    if (!m_args.actions.openTodoEditor)
        co_return;
    const bool creating = !todo.has_value();
    TodoEditorRequest request;
    request.categories = editorCategories();
    // The page's own list comes first, then the first list on offer, and the default id when there
    // is nothing to offer at all.
    request.initialCategoryId = m_args.kind.categoryId().value_or(
        request.categories.isEmpty() ? kDefaultTodoCategoryId.toString() : request.categories.first().id);
    request.todo = todo;
    request.initialIsNimboTask = isNimboList();
    // A group is suggested only for a new to-do; an existing one is passed without it.
    request.initialGroupId = creating ? initialGroupId : std::nullopt;
    request.showListSelector = !m_args.kind.categoryId().has_value();
    request.openAccount = m_args.actions.openAccount;
    request.openNimboList = m_args.actions.openNimboList;
    // A list page opens the editor as a card on wide windows.
    request.cardOnWideScreen = true;
    QCoro::Task<std::optional<Todo>> opening =
        whileAlive(this, m_args.actions.openTodoEditor(ActionContext(this), std::move(request)));
    const std::optional<Todo> saved = co_await std::move(opening);
    if (!saved)
        co_return;
    // The editor offers the fallback list when there is no list at all.
    ensureFallbackList(*m_args.settingsController, *saved, chinese());
    // After an edit the scroll position stays put; only a new to-do is scrolled to.
    if (!creating)
        co_return;
    auto scrolling = scrollToTodo(saved->id);
    co_await std::move(scrolling);
}

// Scrolls to an estimated offset, for a row that has no widget yet and so no exact position.
// Nothing moves when the content fits the view or the list is already there.
void TodoCategoryDetailPage::revealTodoSlot(qsizetype index)
{
    const int maximum = m_list->verticalScrollBar()->maximum();
    if (maximum <= 0)
        return;
    const int target = revealOffsetFor(index, m_active.size(), maximum);
    const int from = m_list->scrollOffset();
    if (std::abs(target - from) < 1)
        return;
    // The animation calls back over 280 ms, and the list may be destroyed before it ends.
    QPointer<KeyedList> list(m_list);
    motion::animate(m_list, s_scrollMilliseconds, from, target, QEasingCurve::OutCubic, [list](double value) {
        if (list)
            list->setScrollOffset(qRound(value));
    });
}

QCoro::Task<void> TodoCategoryDetailPage::scrollToTodo(QString todoId)
{
    // The page follows changes once per turn: bring it up to date before looking.
    refresh();
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_active.size(); ++i) {
        if (m_active[i].id == todoId) {
            index = i;
            break;
        }
    }
    // Only active to-dos on display are looked for, so one that is completed or filtered out by
    // the search ends the method here.
    if (index < 0)
        co_return;
    const auto frame = std::chrono::milliseconds(s_frameMilliseconds);
    // Stops as soon as the row has its widget, so the wait is often shorter than four frames.
    for (int i = 0; i < 4 && !m_list->widgetFor(todoId); ++i) {
        QCoro::Task<void> waiting = whileAlive(this, nextFrame(frame));
        co_await std::move(waiting);
    }
    if (!m_list->widgetFor(todoId)) {
        revealTodoSlot(index);
        QCoro::Task<void> waiting = whileAlive(this, nextFrame(frame));
        co_await std::move(waiting);
    }
    const QRect rect = m_list->itemRect(todoId);
    // A row still without a rectangle cannot be placed exactly; the estimated scroll is then left
    // to finish by itself.
    if (rect.isEmpty())
        co_return;
    const int viewHeight = m_list->viewport()->height();
    const int from = m_list->scrollOffset();
    int target = from;
    // The last row is moved up just far enough to show its bottom edge: with an offset of 200, a
    // view 500 high and a bottom of 560, the target is 200 + 560 + 1 - 500 = 261. Any other row
    // moves only when its top is cut off: a top of -50 gives 150.
    if (index == m_active.size() - 1) {
        if (rect.bottom() >= viewHeight)
            target = from + rect.bottom() + 1 - viewHeight;
    } else if (rect.top() < 0) {
        target = from + rect.top();
    }
    // Keeps the target within the range the scroll bar allows, so a target equal to the current
    // offset can be recognised and skipped.
    target = std::clamp(target, 0, m_list->verticalScrollBar()->maximum());
    if (target == from)
        co_return;
    QPointer<KeyedList> list(m_list);
    motion::animate(m_list, s_scrollMilliseconds, from, target, QEasingCurve::OutCubic, [list](double value) {
        if (list)
            list->setScrollOffset(qRound(value));
    });
}

QCoro::Task<void> TodoCategoryDetailPage::confirmDeleteTodo(Todo todo)
{
    SettingsController *settings = m_args.settingsController;
    if (!settings->skipTodoDeleteConfirm()) {
        QCoro::Task<std::optional<TodoDeleteConfirmation>> asking = whileAlive(this, showTodoDeleteConfirmDialog(this));
        const std::optional<TodoDeleteConfirmation> answer = co_await std::move(asking);
        if (!answer)
            co_return;
        // The choice not to ask again is stored only together with a confirmed deletion;
        // cancelling leaves through the return above and stores nothing.
        if (answer->skipNextTime)
            settings->setSkipTodoDeleteConfirm();
    }
    m_args.todoController->deleteTodo(todo);
}

QCoro::Task<void> TodoCategoryDetailPage::addTodoToTemplates(Todo todo)
{
    if (!m_args.actions.addTodosToTemplates)
        co_return;
    QList<Todo> todos{todo};
    QCoro::Task<int> adding = whileAlive(this, m_args.actions.addTodosToTemplates(std::move(todos)));
    const int added = co_await std::move(adding);
    const bool zh = chinese();
    // The action returns how many to-dos were added, and zero is reported as a failure.
    showSnackBar(added > 0 ? (zh ? QStringLiteral("已添加 %1 条到常用模板").arg(added)
                                 : QStringLiteral("Added %1 to My Templates").arg(added))
                           : zhEn(zh, u"无法添加到模板", u"Couldn\u2019t add to templates"));
}

} // namespace vellora
