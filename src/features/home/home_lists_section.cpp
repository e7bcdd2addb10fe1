/*
 * Builds the "My Lists" part of the home page: a header with layout controls and a body with the
 * lists, the create button, the row for orphaned to-dos and the collapsed lists. Each rebuilt
 * signal of the page refreshes the header and calls fill(), which compares a signature of the
 * shown data and replaces the body's widgets only if it differs. Clicks, menu choices and drops go
 * to the page, its actions or the preferences, not into the widgets. One shared Section ties the
 * closures together and holds back a rebuild while a list is dragged.
 */
#include "features/home/home_lists_section.h"

#include "application/state/app_preferences.h"
#include "application/state/list_catalogue.h"
#include "core/async.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "domain/todo/todo_background_color_id.h"
#include "features/home/home_list_tiles.h"
#include "features/home/home_lists_model.h"
#include "features/lists/pinned_widget_guide.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/keyed_list.h" // reorderable.h's inline list() needs it whole
#include "ui/popup_menu.h"
#include "ui/reorderable.h"
#include "ui/theme_manager.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_agenda{"view_agenda", 0xe8e9};
constexpr MaterialIcon s_grid{"grid_view", 0xe9b0};
constexpr MaterialIcon s_add{"add", 0xe145};
constexpr MaterialIcon s_folderOff{"folder_off", 0xeb83};

// State shared by the closures of the section, which hold it through a shared_ptr. The page is
// held weakly, so a closure that runs later has to check `home` before using it.
struct Section
{
    QPointer<TodoListPage> home;
    HomeListsSectionServices services;
    // The active lists' rows or cards and the ids they show, in order.
    QPointer<ReorderableGrid> reorderable{};
    // The order at the time the tiles were built. The reorderer's indices refer to it, not to the
    // page's present order.
    QStringList shownIds{};
    // A change arrived while a list was held: the body is built again once the drag ends.
    bool pendingFill = false;
};

QStringList idsOf(const QList<TodoCategory> &lists)
{
    QStringList ids;
    for (const TodoCategory &list : lists)
        ids.append(list.id);
    return ids;
}

bool gridLayout(const TodoListPage &home)
{
    // The split view shows rows even when the stored layout is the grid; the preference itself
    // stays untouched.
    return !home.isSplitLayout() && home.appPreferences().homeListsLayoutMode() == HomeListsLayoutMode::grid;
}

// The header: title, and outside the split view the grid-size button (grid only) and the two
// layout buttons, the current one highlighted.
class ListsHeader final : public QWidget
{
public:
    // Creates the widgets without their texts. refresh() must run before the header is shown, and
    // sets texts, visibility and colours each time, so a change of language or theme needs no new
    // header.
    explicit ListsHeader(TodoListPage &home)
        : m_home(&home)
        , m_title(new QLabel(this))
        , m_size(new QPushButton(this))
        , m_list(new IconButton(s_agenda, QString(), this))
        , m_grid(new IconButton(s_grid, QString(), this))
    {
        setObjectName(QStringLiteral("home-lists-header"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 0, 0, 8);
        row->setSpacing(4);
        m_title->setObjectName(QStringLiteral("home-my-lists-title"));
        m_title->setTextFormat(Qt::PlainText);
        m_title->setFont(fontOfSize(m_title->font(), 18));
        setStyleRole(m_title, StyleRole::title);
        m_size->setObjectName(QStringLiteral("home-lists-grid-size"));
        setStyleRole(m_size, StyleRole::textButton);
        m_list->setObjectName(QStringLiteral("home-lists-layout-list"));
        m_grid->setObjectName(QStringLiteral("home-lists-layout-grid"));
        for (IconButton *button : {m_list, m_grid})
            button->setSizes(36, 20);
        row->addWidget(m_title);
        row->addStretch(1);
        row->addWidget(m_size);
        row->addWidget(m_list);
        row->addWidget(m_grid);
        // The layout buttons only store the preference. The highlight and the body follow with the
        // page's next rebuilt signal.
        AppPreferences *settings = &home.appPreferences();
        connect(m_list, &QAbstractButton::clicked, this,
                [settings] { settings->setHomeListsLayoutMode(HomeListsLayoutMode::list); });
        connect(m_grid, &QAbstractButton::clicked, this,
                [settings] { settings->setHomeListsLayoutMode(HomeListsLayoutMode::grid); });
        connect(m_size, &QPushButton::clicked, this,
                [this] { startDetached(chooseSize(), QStringLiteral("Grid size")); });
    }

    // Needs a living page; the rebuilt handler checks this before the call.
    void refresh()
    {
        const bool zh = m_home->chinese();
        const AppPreferences &settings = m_home->appPreferences();
        // The split view has no choice of layout, so it hides all three buttons.
        const bool controls = !m_home->isSplitLayout();
        const bool grid = settings.homeListsLayoutMode() == HomeListsLayoutMode::grid;
        m_title->setText(zhEn(zh, u"我的清单", u"My Lists"));
        m_size->setText(homeListsGridSizeLabel(settings.homeListsGridSize(), zh) + QStringLiteral(" ▾"));
        m_size->setToolTip(zhEn(zh, u"网格尺寸", u"Grid size"));
        // The visible text is just the size with an arrow, so the accessible name also says what
        // the size belongs to.
        m_size->setAccessibleName(zhEn(zh, u"网格尺寸", u"Grid size") + QStringLiteral(": ")
                                  + homeListsGridSizeLabel(settings.homeListsGridSize(), zh));
        m_size->setVisible(controls && grid);
        m_list->setToolTipText(zhEn(zh, u"列表布局", u"List layout"));
        m_grid->setToolTipText(zhEn(zh, u"网格布局", u"Grid layout"));
        m_list->setVisible(controls);
        m_grid->setVisible(controls);
        m_list->setColorRole(grid ? &AppPalette::mutedInk : &AppPalette::accent);
        m_grid->setColorRole(grid ? &AppPalette::accent : &AppPalette::mutedInk);
        // The current layout's button on a faint accent wash.
        const QString wash =
            QStringLiteral("background: %1; border-radius: 10px;")
                .arg(QColor::fromRgba(colors::withAlpha(currentAppPalette().accent, 0.12)).name(QColor::HexArgb));
        // An empty sheet takes away the wash that an earlier refresh may have left on the other
        // button.
        m_list->setStyleSheet(grid ? QString() : wash);
        m_grid->setStyleSheet(grid ? wash : QString());
    }

private:
    // Offers the three sizes with the current one checked, and stores the choice. A menu closed
    // without a choice changes nothing.
    QCoro::Task<void> chooseSize()
    {
        const bool zh = m_home->chinese();
        const HomeListsGridSize current = m_home->appPreferences().homeListsGridSize();
        QList<MenuEntry> entries;
        for (HomeListsGridSize size : {HomeListsGridSize::small, HomeListsGridSize::medium, HomeListsGridSize::large}) {
            // The key carries the enum's number at its end, which is read back after the choice: a
            // key ending in "-2" gives 2. A new size has to be added to the loop above to be
            // offered.
            entries.append({.key = QStringLiteral("grid-size-") + QString::number(int(size)),
                            .text = homeListsGridSizeLabel(size, zh),
                            .checked = size == current});
        }
        QCoro::Task<std::optional<QString>> choosing = whileAlive(
            this, showPopupMenu(m_size, entries, {.objectName = QStringLiteral("home-lists-grid-size-menu")}));
        const std::optional<QString> key = co_await std::move(choosing);
        // The page may have gone while the menu was open, so it is checked again after the wait.
        if (!key || !m_home)
            co_return;
        m_home->appPreferences().setHomeListsGridSize(static_cast<HomeListsGridSize>(key->section(u'-', -1).toInt()));
    }

    QPointer<TodoListPage> m_home;
    QLabel *m_title;
    QPushButton *m_size;
    IconButton *m_list;
    IconButton *m_grid;
};

// Whether the list's contents may be shown or sent on. A public list passes at once; a private one
// needs the page's verification, and without a verifier the answer is no. The arguments are taken
// by value because a coroutine outlives the call that started it, and references could dangle
// after the first wait.
QCoro::Task<bool> unlocked(QPointer<TodoListPage> home, QWidget *from, TodoCategory list)
{
    if (!list.isPrivate())
        co_return true;
    if (!home || !home->args().services.verifyPrivateList)
        co_return false;
    QPointer<QWidget> guard(from);
    QCoro::Task<bool> verifying = home->args().services.verifyPrivateList(guard.data(), list);
    const bool ok = co_await std::move(verifying);
    // A successful check is worth nothing once the page or the anchor widget is gone, so callers
    // get false then as well.
    co_return ok &&guard &&home;
}

// Verifies first and reads the to-dos only afterwards, so nothing of a private list is collected
// before the check has passed, and the to-dos are those of that later moment.
QCoro::Task<void> shareCategory(QPointer<TodoListPage> home, QPointer<QWidget> from, ShowTodoSharePreview share,
                                TodoCategory list)
{
    QCoro::Task<bool> checking = unlocked(home, from, list);
    if (!co_await std::move(checking) || !home || !from || !share)
        co_return;
    const TodoController &todos = *home->args().todoController;
    QList<Todo> all = todos.activeTodos({.categoryId = list.id}).toList();
    // The completed ones go along after the open ones, so that the preview can offer them; the
    // request starts with them left out.
    all += todos.completedInList({.categoryId = list.id}).toList();
    TodoSharePreviewRequest request{.includeSubtasksDefault = true,
                                    .kind = QStringLiteral("todo_list"),
                                    .showsIncludeCompleted = true,
                                    .title = list.name,
                                    .todos = std::move(all),
                                    .initialIncludeCompleted = false};
    QCoro::Task<void> sharing = share(from, std::move(request));
    co_await std::move(sharing);
}

// Same order as for sharing: the check first, then the data. Only open to-dos are printed, under
// the list's groups as completed by ensureDefaults().
QCoro::Task<void> printCategory(QPointer<TodoListPage> home, QPointer<QWidget> from, PrintHtml print, TodoCategory list)
{
    QCoro::Task<bool> checking = unlocked(home, from, list);
    if (!co_await std::move(checking) || !home || !from)
        co_return;
    const QList<Todo> open = home->args().todoController->activeTodos({.categoryId = list.id}).toList();
    QCoro::Task<void> printing = printTodoList(from, std::move(print), TodoListGroup::ensureDefaults(list.groups),
                                               list.name, open, home->chinese());
    co_await std::move(printing);
}

// Carries out a menu key from categoryListMenuEntries(); the two sets of keys must stay the same.
// `list` is the tile's copy, so it shows the list as it was when the tile was built. An unknown
// key, or one whose action the page was not given, does nothing.
void onMenu(const std::shared_ptr<Section> &section, QWidget *from, const TodoCategory &list, const QString &key)
{
    TodoListPage *home = section->home;
    if (!home)
        return;
    const RootActions &actions = home->args().services.actions;
    QPointer<TodoListPage> guard(home);
    QPointer<QWidget> anchor(from);
    // The menu already leaves the pin out for a private list; this holds the rule for the key as
    // well.
    if (key == QStringLiteral("list-pin") && !list.isPrivate()) {
        const PinnedListPlace place =
            section->services.pinnedListPlace ? section->services.pinnedListPlace() : PinnedListPlace::none;
        startDetached(togglePinnedListFrom(home, &home->listCatalogue(), list.id, home->chinese(), place),
                      QStringLiteral("Pinning a list"));
    } else if (key == QStringLiteral("list-share")) {
        // The page, not the tile, is the anchor here and for printing. A rebuild of the body
        // deletes the tile, and with its anchor gone unlocked() would answer false.
        startDetached(shareCategory(guard, home, section->services.sharePreview, list), QStringLiteral("Sharing"));
    } else if (key == QStringLiteral("list-print")) {
        startDetached(printCategory(guard, home, section->services.print, list), QStringLiteral("Printing"));
    } else if (key == QStringLiteral("list-edit") && actions.editList) {
        startDetached(actions.editList(home, list), QStringLiteral("Editing a list"));
    } else if (key == QStringLiteral("list-collapse") && actions.setCategoryCollapsed) {
        actions.setCategoryCollapsed(list.id, !list.isCollapsed);
    } else if (key == QStringLiteral("list-delete") && actions.deleteList) {
        startDetached(actions.deleteList(home, list), QStringLiteral("Deleting a list"));
    }
}

// Gathers what a tile shows from the page, the catalogue and the preferences. A value added here
// has to go into signatureOf() as well, or the tile would keep showing the old one after a change.
HomeListTileContent contentFor(const TodoListPage &home, const TodoCategory &list, bool card)
{
    const TodoListProgress progress = home.listProgress({.categoryId = list.id});
    HomeListTileContent content;
    content.icon = TodoListIcons::dataFor(list.iconId);
    content.title = list.name;
    content.doneCount = progress.done;
    content.totalCount = progress.total;
    content.isPrivate = list.isPrivate();
    content.isPinned = !content.isPrivate && home.listCatalogue().pinnedListId() == list.id;
    content.isCollapsedList = list.isCollapsed;
    // Only rows in the split view mark the open list; cards are never selected.
    content.selected = !card && home.isSplitLayout() && home.splitTarget() == TodoListTarget::category(list.id);
    // The colour depends on the theme's brightness and is fixed in the tile, so a theme change has
    // to lead to new tiles. A list without a colour falls back to the accent when painted.
    content.listColor = TodoBackgroundColorId::colorForId(list.backgroundColorId, currentAppPalette().isDark());
    // All actions but the pin keep their default, which is on.
    content.menu = HomeListMenuActions{.pin = !content.isPrivate};
    content.gridSize = home.appPreferences().homeListsGridSize();
    // A private list's titles do not even reach the tile, besides not being painted by it.
    if (card && !content.isPrivate) {
        content.previewTitles = gridPreviewTitles(home.args().todoController->activeTodos({.categoryId = list.id}),
                                                  homeListsGridMetrics(content.gridSize).previews);
    }
    return content;
}

// What the body shows; it is built again only when this changes.
QString signatureOf(const TodoListPage &home)
{
    const bool grid = gridLayout(home);
    // The state that concerns the whole body. The palette is represented by its page background,
    // so switching to a theme with another background rebuilds the tiles with their new colours.
    QStringList parts{home.chinese() ? QStringLiteral("zh") : QStringLiteral("en"),
                      home.isSplitLayout() && home.splitTarget() ? home.splitTarget()->storageId() : QString(),
                      grid ? QStringLiteral("grid") : QStringLiteral("list"),
                      QString::number(int(home.appPreferences().homeListsGridSize())),
                      home.listCatalogue().pinnedListId().value_or(QString()),
                      home.collapsedSectionExpanded() ? QStringLiteral("open") : QStringLiteral("shut"),
                      QString::number(currentAppPalette().pageBackground)};
    // Collapsed lists count even while their section is shut: its button shows how many there are.
    QList<TodoCategory> lists = home.activeCategoryLists();
    lists.append(home.collapsedCategoryLists());
    for (const TodoCategory &list : lists) {
        const TodoListProgress progress = home.listProgress({.categoryId = list.id});
        parts << list.id << list.name << list.iconId << list.backgroundColorId.value_or(QString())
              << QString::number(list.isPrivate()) << QString::number(list.isCollapsed)
              << QString::number(progress.done) << QString::number(progress.total);
        // Five is the most previews a size has (large), so this covers each size; with a larger
        // count in homeListsGridMetrics() it must grow too. Rows show no titles, so there an
        // edited to-do title causes no rebuild.
        if (grid)
            parts << gridPreviewTitles(home.args().todoController->activeTodos({.categoryId = list.id}), 5);
    }
    const TodoListProgress other = home.orphanProgress();
    parts << QString::number(other.done) << QString::number(other.total);
    // A control character as separator keeps neighbouring fields apart: "ab" and "c" would
    // otherwise join to the same text as "a" and "bc".
    return parts.join(QChar(0x1f));
}

HomeListTile *makeTile(const std::shared_ptr<Section> &section, const TodoCategory &list, bool card, QWidget *parent)
{
    // The page must be alive here. fill(), which leads to every call, runs only after its callers
    // have checked.
    TodoListPage &home = *section->home;
    auto *tile = new HomeListTile(card ? HomeListTile::Form::card : HomeListTile::Form::row,
                                  contentFor(home, list, card), home.chinese(), parent);
    // The name also serves as the cell's key in the reorderable grid, so it has to be unique; the
    // list's id sees to that.
    tile->setObjectName((card ? QStringLiteral("grid-") : QStringLiteral("list-")) + list.id);
    QPointer<TodoListPage> guard(&home);
    const TodoListTarget target = TodoListTarget::category(list.id);
    // The click gets its own copies of target and name, and a weak pointer to the page.
    QObject::connect(tile, &QAbstractButton::clicked, tile, [guard, target, name = list.name] {
        if (guard)
            startDetached(guard->openListDetail(target, name), QStringLiteral("Opening a list"));
    });
    // The closure holds the section and a copy of the list, so it does not depend on the loop
    // variable the tile was made from. With the tile as context the connection ends when the tile
    // is deleted.
    QObject::connect(tile, &HomeListTile::menuTriggered, tile,
                     [section, tile, list](const QString &key) { onMenu(section, tile, list, key); });
    return tile;
}

// The collapsed lists' cards: same metrics, no reordering.
QWidget *makeGrid(const std::shared_ptr<Section> &section, const QList<TodoCategory> &lists, const QString &name,
                  QWidget *parent)
{
    const HomeListsGridMetrics metrics = homeListsGridMetrics(section->home->appPreferences().homeListsGridSize());
    auto *grid = new QWidget(parent);
    grid->setObjectName(name);
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(HomeListsGridMetrics::kSpacing);
    // Equal stretch keeps the cards the same width, also when there are fewer cards than columns.
    for (int c = 0; c < metrics.columns; ++c)
        layout->setColumnStretch(c, 1);
    for (qsizetype i = 0; i < lists.size(); ++i) {
        HomeListTile *card = makeTile(section, lists[i], true, grid);
        card->setFixedHeight(metrics.rowHeight);
        card->setMinimumWidth(0);
        // Filled row by row: with 3 columns, card 4 goes to row 1, column 1.
        layout->addWidget(card, int(i / metrics.columns), int(i % metrics.columns));
    }
    return grid;
}

// Declared ahead because the two functions need each other: fill() calls makeReorderable(), whose
// end-of-drag handler calls fill().
void fill(const std::shared_ptr<Section> &section, QWidget *body);

// The active lists, reorderable by a held drag or Ctrl+Shift+Up/Down: cards of the stored grid
// size, or rows (a one-column grid: the user's rows are all one height).
ReorderableGrid *makeReorderable(const std::shared_ptr<Section> &section, const QList<TodoCategory> &lists, bool cards,
                                 QWidget *body)
{
    auto *grid = new ReorderableGrid(ReorderOptions{}, body);
    grid->setObjectName(cards ? QStringLiteral("home-lists-grid") : QStringLiteral("home-lists-rows"));
    QList<ReorderableGrid::Cell> cells;
    for (const TodoCategory &list : lists) {
        HomeListTile *tile = makeTile(section, list, cards, grid);
        // Lets the grid make the tiles as narrow as its columns need; the painted texts elide.
        tile->setMinimumWidth(0);
        cells.append({tile->objectName(), tile});
    }
    if (cards) {
        const HomeListsGridMetrics metrics = homeListsGridMetrics(section->home->appPreferences().homeListsGridSize());
        grid->setMetrics(metrics.columns, metrics.rowHeight, HomeListsGridMetrics::kSpacing);
    } else {
        // The first row's height stands for all of them. That works because contentFor() sets no
        // subtitle, so each of these rows asks for 60.
        const int rowHeight = cells.isEmpty() ? 60 : cells.first().widget->sizeHint().height();
        // Takes the body's own spacing, so the rows stand as far apart as the widgets below them.
        // Needs a box layout on the body, which makeHomeListsSection() gives it.
        grid->setMetrics(1, rowHeight, static_cast<QBoxLayout *>(body->layout())->spacing());
    }
    grid->setCells(std::move(cells));
    section->reorderable = grid;
    // Must match the cells just set, in the same order: a drop's indices are looked up in these
    // ids.
    section->shownIds = idsOf(lists);
    // Both layouts report the list convention already, which the catalogue takes as it is.
    QObject::connect(grid->reorderer(), &Reorderer::reordered, grid, [section](qsizetype from, qsizetype to) {
        TodoListPage *home = section->home;
        if (!home || !home->args().services.actions.reorderCategories)
            return;
        // The page's lists may have changed while the drag went on, as the body is not rebuilt
        // during it. The drop is therefore carried over to the present order, or given up if it no
        // longer makes sense there.
        const auto move = listMoveOnCurrent(section->shownIds, idsOf(home->activeCategoryLists()), from, to);
        if (move)
            home->args().services.actions.reorderCategories(move->first, move->second);
    });
    QObject::connect(grid->reorderer(), &Reorderer::reorderEnded, body, [section, body] {
        if (!section->pendingFill || !section->home)
            return;
        // Cleared before the call, so that fill() can set it again if it has to wait once more. If
        // the lists are back to what the body shows by then, the signature matches and nothing is
        // rebuilt.
        section->pendingFill = false;
        fill(section, body);
    });
    return grid;
}

// Brings the body in line with the page: compare, wait for a running drag, clear, build anew. The
// caller must have checked that the page is alive. Order on the page: active lists, create button,
// Other, collapsed lists, and a hint if there are none at all.
void fill(const std::shared_ptr<Section> &section, QWidget *body)
{
    TodoListPage &home = *section->home;
    const QString signature = signatureOf(home);
    // The signature lives on the body as a property. Before the first fill it is unset and reads
    // as an empty string, which no signature equals, so that fill always builds.
    if (body->property("signature").toString() == signature)
        return;
    // Rebuilding now would pull the held row from under the pointer.
    if (section->reorderable && section->reorderable->reorderer()->isDragging()) {
        // Returns without storing the new signature, so the call at the end of the drag still sees
        // a difference and does the work.
        section->pendingFill = true;
        return;
    }
    body->setProperty("signature", signature);
    auto *column = static_cast<QVBoxLayout *>(body->layout());
    // takeAt() hands over the layout item but not its widget, so both are disposed of separately;
    // a spacing item has no widget. Hiding removes the old widget from view at once. deleteLater()
    // matters because this can run inside a signal of one of these widgets, such as the
    // reorderer's end of drag.
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const bool zh = home.chinese();
    const bool grid = gridLayout(home);
    QPointer<TodoListPage> guard(&home);
    const QList<TodoCategory> active = home.activeCategoryLists();
    const QList<TodoCategory> collapsed = home.collapsedCategoryLists();

    // The old grid exists until the event loop deletes it, so the pointer is cleared by hand.
    // Without active lists no new grid replaces it, and a later fill must not ask the old one
    // about a drag.
    section->reorderable = nullptr;
    section->shownIds.clear();
    if (!active.isEmpty()) {
        column->addWidget(makeReorderable(section, active, grid, body));
        if (grid)
            column->addSpacing(4);
    }

    // Shown in both layouts and also when there are no lists, where the hint at the end refers to
    // it as the button above.
    auto *create = new QPushButton(QStringLiteral("+  ") + zhEn(zh, u"新建清单", u"New List"), body);
    create->setObjectName(QStringLiteral("home-create-list"));
    create->setAccessibleName(zhEn(zh, u"新建清单", u"New List"));
    setStyleRole(create, StyleRole::outlinedButton);
    create->setMinimumHeight(48);
    QObject::connect(create, &QPushButton::clicked, body, [guard] {
        // Checked at the click: without a page or a createList action the button does nothing.
        if (guard && guard->args().services.actions.createList)
            startDetached(guard->args().services.actions.createList(guard.data()), QStringLiteral("Creating a list"));
    });
    column->addWidget(create);

    // To-dos whose list was deleted appear under one row, and only while there are some. It is a
    // row in the grid layout too, stands outside the reorderable grid, and has no menu set, so it
    // gets a chevron.
    if (const TodoListProgress other = home.orphanProgress(); other.total > 0) {
        HomeListTileContent content{
            .icon = s_folderOff,
            .title = zhEn(zh, u"其他", u"Other"),
            .subtitle = zhEn(zh, u"原清单已删除，待重新归类", u"Original list deleted; please re-categorize"),
            .doneCount = other.done,
            .totalCount = other.total,
            .selected = home.isSplitLayout() && home.splitTarget() == TodoListTarget::orphan()};
        // Without a list colour its band takes the accent; with its subtitle the row is 72 high
        // instead of 60.
        auto *row = new HomeListTile(HomeListTile::Form::row, content, zh, body);
        row->setObjectName(QStringLiteral("home-list-other"));
        QObject::connect(row, &QAbstractButton::clicked, body, [guard, zh] {
            if (guard)
                startDetached(guard->openListDetail(TodoListTarget::orphan(), zhEn(zh, u"其他", u"Other")),
                              QStringLiteral("Opening Other"));
        });
        column->addWidget(row);
    }

    // The button shows the number of collapsed lists even while they are hidden; their tiles are
    // made only when the section is open.
    if (!collapsed.isEmpty()) {
        const bool expanded = home.collapsedSectionExpanded();
        auto *toggle = new QPushButton(body);
        toggle->setObjectName(QStringLiteral("home-collapsed-lists"));
        toggle->setText(QStringLiteral("%1  %2  %3")
                            .arg(zhEn(zh, u"已折叠", u"Collapsed"))
                            .arg(collapsed.size())
                            .arg(expanded ? QStringLiteral("▴") : QStringLiteral("▾")));
        toggle->setAccessibleName(QStringLiteral("%1 %2").arg(zhEn(zh, u"已折叠", u"Collapsed")).arg(collapsed.size()));
        toggle->setProperty("expanded", expanded);
        setStyleRole(toggle, StyleRole::textButton);
        // The click asks for the opposite of the state this button was built with. That state is
        // part of the signature, so the next fill after the change brings a new button with the
        // new value.
        QObject::connect(toggle, &QPushButton::clicked, body, [guard, expanded] {
            if (guard)
                guard->setCollapsedSectionExpanded(!expanded);
        });
        column->addWidget(toggle, 0, Qt::AlignLeft);
        if (expanded) {
            if (grid) {
                column->addWidget(makeGrid(section, collapsed, QStringLiteral("home-collapsed-grid"), body));
            } else {
                // Collapsed rows go straight into the column, outside the reorderable grid, so
                // they cannot be dragged.
                for (const TodoCategory &list : collapsed)
                    column->addWidget(makeTile(section, list, false, body));
            }
        }
    }

    // Orphaned to-dos count as content: with the Other row on the page the hint stays away, even
    // if there is no list.
    if (active.isEmpty() && collapsed.isEmpty() && home.orphanProgress().total == 0) {
        auto *none = new QLabel(
            zhEn(zh, u"还没有清单。可点上方「新建清单」创建。", u"No lists yet. Tap \"New List\" above to create one."),
            body);
        none->setObjectName(QStringLiteral("home-lists-empty"));
        none->setTextFormat(Qt::PlainText);
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        setStyleRole(none, StyleRole::muted);
        column->addWidget(none);
    }
}

} // namespace

// Returns header and body without a parent, so the caller has to put both into a layout or delete
// them. Both are still blank: the labels, the tiles and the buttons' states come with the page's
// first rebuilt signal after this call.
HomeListsSection makeHomeListsSection(TodoListPage &home, HomeListsSectionServices services)
{
    auto section = std::make_shared<Section>(Section{QPointer<TodoListPage>(&home), std::move(services)});
    auto *header = new ListsHeader(home);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("home-lists-body"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The body is the context, so the connection ends with it. The closure uses the header by
    // plain pointer as well, so the header must live at least as long as the body.
    QObject::connect(&home, &TodoListPage::rebuilt, body, [section, header, body] {
        if (!section->home)
            return;
        // The header is refreshed on each signal, without a comparison, since it only sets values
        // on widgets it already has; fill() decides for itself whether the body needs work.
        header->refresh();
        fill(section, body);
    });
    return {header, body};
}

} // namespace vellora
