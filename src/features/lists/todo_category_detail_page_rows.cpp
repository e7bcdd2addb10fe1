// The list page's rows: the to-do cards, group and section headers, the search divider and the
// bottom space, built as keyed items and made into widgets as the list scrolls them in.
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/text.h"
#include "features/lists/todo_category_detail_page.h"
#include "features/lists/todo_list_section_header.h"
#include "features/todos/todo_card.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/keyed_list.h"
#include "ui/popup_menu.h"
#include "ui/theme_manager.h"

#include <QHashFunctions>
#include <QPainter>

namespace vellora {

namespace {

// Used for both the spacer's fixed height and its estimate, so the list reserves exactly the
// height that the widget later takes.
constexpr int s_bottomSpace = 72;

// Numbering starts at 1, so the default 0 in Row matches no kind. boardRow stays last because the
// board's own types are stored as an offset above it: a board type of 2 becomes 7 + 2 = 9, which
// cannot be mistaken for one of the page's kinds.
enum RowType {
    cardRow = 1,
    doneCardRow,
    groupHeaderRow,
    recentHeaderRow,
    dividerRow,
    spacerRow,
    boardRow,
};

// These keys are fixed because one build adds at most one divider and one spacer. Neither may
// equal a to-do id or a header key, since all rows share m_rows.
const QString s_dividerKey = QStringLiteral("search-divider");
const QString s_spacerKey = QStringLiteral("list-bottom-space");

// The 1-thick line between matching unfinished and completed to-dos, 4 in from the sides.
class SearchDivider final : public QWidget
{
public:
    explicit SearchDivider(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(s_dividerKey);
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is read at each paint, so a repaint is enough to pick up a changed palette.
        // In a 300 wide row the line runs from x = 4 and is 292 wide.
        painter.fillRect(rect().adjusted(4, 0, -4, 0), QColor::fromRgba(currentAppPalette().outline));
    }
};

} // namespace

// The data behind one key. A KeyedItem carries only the key, type, revision and gap, so createRow,
// updateRow and estimateRow fetch everything else from m_rows by that key. Which fields are filled
// depends on the type.
struct TodoCategoryDetailPage::Row
{
    int type = 0;
    TodoSnapshot::Item todo{};
    TodoListCardOptions card{};
    // Whether the card may offer the actions that depend on the task's Nimbo state, such as
    // resume, steer or stop queue. cardActions still applies its own conditions on top.
    bool nimboActions = true;
    // Headers: the group id or the section key, the name, the count and whether it is collapsed.
    QString id{};
    QString name{};
    qsizetype count = 0;
    bool collapsed = false;
};

// The callbacks capture the page itself, so they may run only while the page exists. They receive
// just the item and find its data in m_rows, which therefore has to match the items from the
// latest buildRows.
KeyedListDelegate TodoCategoryDetailPage::rowDelegate()
{
    KeyedListDelegate delegate;
    delegate.create = [this](const KeyedItem &item) { return createRow(item); };
    delegate.update = [this](QWidget *widget, const KeyedItem &item) { updateRow(widget, item); };
    delegate.estimateHeight = [this](const KeyedItem &item, int width) { return estimateRow(item, width); };
    return delegate;
}

// Rebuilds m_rows and m_groupRows from nothing together with the item list, so the three describe
// the same moment. m_groupRows is filled only in the grouped view and stays empty in the others.
// The reordering code reads it by row index.
QList<KeyedItem> TodoCategoryDetailPage::buildRows()
{
    m_rows.clear();
    m_groupRows.clear();
    // Taken before any row is added, because addCardRow mixes it into the revision of each card.
    m_rowsStamp = contentStamp();
    QList<KeyedItem> items;
    switch (m_body) {
    case TodoListBody::searchResults:
        addSearchRows(items);
        break;
    case TodoListBody::nimboBoard:
        // Without hooks the board cannot supply its rows, and the page falls back to the flat
        // order.
        if (m_nimboHooks) {
            for (const TodoListBoardRow &row : m_nimboHooks->boardRows(m_active, m_completed)) {
                if (row.todo) {
                    // A board row that holds a to-do becomes an ordinary card under the board's
                    // key and with the board's card options. A faded one gets no state-dependent
                    // Nimbo actions.
                    addCardRow(items, row.todo, row.item.key, row.card.dimmed, !row.card.dimmed, &row);
                } else {
                    auto own = std::make_shared<Row>();
                    own->type = boardRow;
                    m_rows.insert(row.item.key, own);
                    KeyedItem item = row.item;
                    // Moves the board's type above the page's own kinds. createRow and updateRow
                    // subtract the same offset before handing the item back to the hooks.
                    item.type = boardRow + row.item.type;
                    items.append(item);
                }
            }
        } else {
            addSearchRows(items);
        }
        break;
    case TodoListBody::recentlyUpdated:
        addRecentlyUpdatedRows(items);
        break;
    case TodoListBody::grouped:
        addGroupedRows(items);
        break;
    default:
        // The flat view: the unfinished cards, then the completed ones faded.
        addSearchRows(items);
        break;
    }
    // The spacer goes last in every view, after the switch, so the early returns in the add
    // functions cannot skip it. Its revision stays 0 because nothing in it changes.
    auto spacer = std::make_shared<Row>();
    spacer->type = spacerRow;
    m_rows.insert(s_spacerKey, spacer);
    items.append({.key = s_spacerKey, .type = spacerRow, .revision = 0, .gapBefore = 0});
    return items;
}

// Hashes the settings that cardContent copies into every card: subtask expansion, the Nimbo name
// and Worker, the language and the categories. Renaming one category therefore gives all cards a
// new revision. A further setting read by cardContent has to be added here too, or cards would
// keep their old revision when it changes.
quint64 TodoCategoryDetailPage::contentStamp() const
{
    const SettingsController &settings = *m_args.settingsController;
    size_t seed = qHashMulti(0, settings.expandTodoSubtasks(), settings.nimboName(),
                             settings.hasConfiguredNimboWorker(), chinese());
    for (const TodoCategory &category : settings.categories())
        seed = qHashMulti(seed, category.id, category.name, category.backgroundColorId.value_or(QString()));
    return seed;
}

// Stores the card's data under its key and appends the matching item. The key is not always the
// to-do id: completed cards in the flat, search and grouped views carry a "done-" prefix, and the
// board chooses its own keys.
void TodoCategoryDetailPage::addCardRow(QList<KeyedItem> &items, const TodoSnapshot::Item &todo, const QString &key,
                                        bool dimmed, bool withNimboActions, const TodoListBoardRow *board)
{
    auto row = std::make_shared<Row>();
    // The type follows from the key and not from the to-do's status. A completed to-do under
    // Recently updated has its plain id as key and so is a cardRow.
    row->type = key.startsWith(u"done-") ? doneCardRow : cardRow;
    row->todo = todo;
    row->card.dimmed = dimmed;
    row->nimboActions = withNimboActions;
    // The board's options replace the whole set, including the faded flag put in just above, which
    // is why the revision below reads row->card.dimmed and not the parameter.
    if (board)
        row->card = board->card;
    const bool badge = m_args.todoController->isNewBadgeVisible(*todo);
    // The to-do enters the revision by address: a new object for the same id counts as a change,
    // while an edit made inside the same object would not. The badge is hashed separately, so its
    // change alone also gives a new revision. Without a displayTodo the last part is 0.
    quint64 revision =
        qHashMulti(m_rowsStamp, quintptr(todo.get()), row->card.dimmed, badge, row->nimboActions,
                   row->card.displayTodo ? row->card.displayTodo->updatedAt.microsecondsSinceEpoch() : 0);
    // A Worker going on or off line changes only the tag.
    if (const std::optional<TodoCardWorkerTag> &tag = row->card.workerTag)
        revision = qHashMulti(revision, tag->label, tag->toolTip, int(tag->dot), tag->interruptPending);
    m_rows.insert(key, row);
    items.append({.key = key, .type = row->type, .revision = revision});
}

// Serves the search results, the flat view and the board without hooks. Nothing may be added ahead
// of the unfinished cards: in the flat view, dragging uses a row's index directly as an index into
// m_active.
void TodoCategoryDetailPage::addSearchRows(QList<KeyedItem> &items)
{
    for (const TodoSnapshot::Item &todo : m_active.items())
        addCardRow(items, todo, todo->id, false, true);
    if (m_completed.isEmpty())
        return;
    auto divider = std::make_shared<Row>();
    divider->type = dividerRow;
    m_rows.insert(s_dividerKey, divider);
    // The line has 12 above it, and the first completed card repeats 12 below it. Later completed
    // cards keep the default gap.
    items.append({.key = s_dividerKey, .type = dividerRow, .revision = 0, .gapBefore = 12});
    bool first = true;
    for (const TodoSnapshot::Item &todo : m_completed.items()) {
        addCardRow(items, todo, QStringLiteral("done-") + todo->id, true, false);
        if (first)
            items.last().gapBefore = 12;
        first = false;
    }
}

// Adds the active groups first and the completed group last. For the active part m_groupRows runs
// in step with the items, headers included: a group with two cards followed by a collapsed group
// gives header, card, card, header, so index 3 is the second header in both lists. Completed rows
// are left out of m_groupRows and so cannot be dragged.
void TodoCategoryDetailPage::addGroupedRows(QList<KeyedItem> &items)
{
    const QList<TodoListGroup> all = groups();
    const bool zh = chinese();
    auto addHeader = [&](const TodoListGroup &group, qsizetype count) {
        auto row = std::make_shared<Row>();
        row->type = groupHeaderRow;
        row->id = group.id;
        row->name = group.displayName(zh);
        row->count = count;
        row->collapsed = group.collapsed;
        const QString key = QStringLiteral("group-header-") + group.id;
        m_rows.insert(key, row);
        // Only what the header shows is hashed, without m_rowsStamp, so a changed category name
        // does not alter group headers. The first header has no gap above it.
        items.append({.key = key,
                      .type = groupHeaderRow,
                      .revision = qHashMulti(0, row->name, count, group.collapsed, zh),
                      .gapBefore = items.isEmpty() ? 0 : 12});
    };
    for (const TodoListGroup &group : activeGroups(all)) {
        const TodoSnapshot inGroup = todosInGroup(all, group, m_active);
        addHeader(group, inGroup.size());
        // Added before the collapsed check, because a collapsed group still has its header in the
        // list and the indexes must stay in step.
        m_groupRows.append({.groupId = group.id});
        if (group.collapsed)
            continue;
        for (const TodoSnapshot::Item &todo : inGroup.items()) {
            addCardRow(items, todo, todo->id, false, true);
            m_groupRows.append({.groupId = group.id, .todo = todo});
        }
    }
    // The completed group has a header even when its count is 0, and its cards follow that group's
    // own sort mode. Returning early when it is collapsed leaves out only the cards.
    const TodoListGroup completed = completedGroup(all);
    addHeader(completed, m_completed.size());
    if (completed.collapsed)
        return;
    const TodoSnapshot done = sortedByGroupMode(completed, m_completed);
    for (const TodoSnapshot::Item &todo : done.items())
        addCardRow(items, todo, QStringLiteral("done-") + todo->id, true, false);
}

void TodoCategoryDetailPage::addRecentlyUpdatedRows(QList<KeyedItem> &items)
{
    const bool zh = chinese();
    for (QStringView section : kRecentlyUpdatedSections) {
        // Empty sections are skipped with their header, unlike groups, which show a header at
        // zero.
        const TodoSnapshot &todos = recentlyUpdatedSection(m_recentGroups, section);
        if (todos.isEmpty())
            continue;
        auto row = std::make_shared<Row>();
        row->type = recentHeaderRow;
        row->id = section.toString();
        row->name = recentlyUpdatedSectionTitle(section, zh);
        row->count = todos.size();
        // The collapsed state of these sections is held by the page in m_collapsedRecent, keyed by
        // section, whereas a group carries its own flag.
        row->collapsed = m_collapsedRecent.contains(row->id);
        const QString key = QStringLiteral("recently-updated-header-") + section.toString();
        m_rows.insert(key, row);
        items.append({.key = key,
                      .type = recentHeaderRow,
                      .revision = qHashMulti(0, row->name, row->count, row->collapsed),
                      .gapBefore = items.isEmpty() ? 0 : 12});
        if (row->collapsed)
            continue;
        // Completed to-dos are faded here but still pass true for Nimbo actions, so cardActions
        // decides from the to-do's state.
        for (const TodoSnapshot::Item &todo : todos.items())
            addCardRow(items, todo, todo->id, todo->status == TodoStatus::completed, true);
    }
}

// Builds the widget for an item from the data under its key. The widget is returned without a
// parent, so the caller has to take it over. An unknown key gives an empty widget, never null.
QWidget *TodoCategoryDetailPage::createRow(const KeyedItem &item)
{
    const std::shared_ptr<Row> row = m_rows.value(item.key);
    if (!row)
        return new QWidget;
    switch (row->type) {
    case cardRow:
    case doneCardRow: {
        auto *card = new TodoCard(TodoCard::Environment{*m_args.clock, *m_args.timers, m_args.appearGate},
                                  cardContent(*row->todo, row->card), cardActions(*row->todo, row->nimboActions));
        if (row->type == doneCardRow)
            card->setObjectName(QStringLiteral("done-card-") + row->todo->id);
        return card;
    }
    case groupHeaderRow: {
        // The handlers below keep a copy of the id and not the Row or the group, since both can be
        // replaced by a rebuild while the header lives on.
        const QString groupId = row->id;
        MenuButton *menu = nullptr;
        // Group menus exist only on a page for a category. On other pages the header gets no menu
        // and its collapse button is disabled.
        if (m_args.kind.categoryId()) {
            menu = new MenuButton(
                QString(), [this, groupId] { return groupMenuEntries(groupId); }, nullptr, icons::moreHoriz);
            menu->setObjectName(QStringLiteral("group-menu-") + groupId);
            connect(menu, &MenuButton::triggered, this, [this, groupId](const QString &key) {
                // The group is looked up again at the click, as it may have changed or gone since
                // the header was made. If it is gone, nothing happens.
                const std::optional<TodoListGroup> group = groupById(groups(), groupId);
                if (!group)
                    return;
                // The menu reports only a key string, so each row's key is generated again and
                // compared to find the chosen action.
                for (const TodoGroupMenuRow &entry : groupMenuRows(groups(), *group, true)) {
                    if (groupMenuKey(entry.action, groupId) == key)
                        onGroupMenuAction(*group, entry.action);
                }
            });
        }
        auto *collapse = new IconButton(icons::expandLess, QString());
        collapse->setObjectName(QStringLiteral("group-collapse-") + groupId);
        collapse->setEnabled(m_args.kind.categoryId().has_value());
        connect(collapse, &QAbstractButton::clicked, this, [this, groupId] { toggleGroupCollapsed(groupId); });
        auto *header = new TodoListSectionHeader(m_args.embedded ? 36 : 48, menu, collapse, nullptr);
        header->setObjectName(item.key);
        header->show(row->name, row->count, row->collapsed, chinese());
        return header;
    }
    case recentHeaderRow: {
        const QString section = row->id;
        auto *collapse = new IconButton(icons::expandLess, QString());
        collapse->setObjectName(QStringLiteral("recently-updated-group-collapse-") + section);
        connect(collapse, &QAbstractButton::clicked, this, [this, section] {
            // remove() returns true only if the section was in the set, which makes this a toggle:
            // the first click collapses the section and the next one expands it.
            if (!m_collapsedRecent.remove(section))
                m_collapsedRecent.insert(section);
            refresh();
        });
        auto *header = new TodoListSectionHeader(m_args.embedded ? 36 : 48, nullptr, collapse, nullptr);
        header->setObjectName(item.key);
        header->show(row->name, row->count, row->collapsed, chinese());
        return header;
    }
    case dividerRow:
        return new SearchDivider(nullptr);
    case spacerRow: {
        auto *space = new QWidget;
        space->setFixedHeight(s_bottomSpace);
        return space;
    }
    default: {
        KeyedItem own = item;
        own.type = item.type - boardRow;
        return m_nimboHooks ? m_nimboHooks->createBoardRow(own, nullptr) : new QWidget;
    }
    }
}

// Brings an existing widget up to date with the new data under its key. Cards get new actions as
// well as content, because which actions exist depends on the to-do's state, such as paused or
// running.
void TodoCategoryDetailPage::updateRow(QWidget *widget, const KeyedItem &item)
{
    const std::shared_ptr<Row> row = m_rows.value(item.key);
    if (!row)
        return;
    switch (row->type) {
    case cardRow:
    case doneCardRow:
        if (auto *card = qobject_cast<TodoCard *>(widget)) {
            card->setContent(cardContent(*row->todo, row->card));
            card->setActions(cardActions(*row->todo, row->nimboActions));
        }
        break;
    case groupHeaderRow:
    case recentHeaderRow:
        // The cast relies on header keys having their own prefixes, so such a key was built as a
        // section header. The buttons need no renewal: they hold only the id, which is part of the
        // key.
        static_cast<TodoListSectionHeader *>(widget)->show(row->name, row->count, row->collapsed, chinese());
        break;
    case dividerRow:
    case spacerRow:
        break;
    default:
        if (m_nimboHooks) {
            KeyedItem own = item;
            own.type = item.type - boardRow;
            m_nimboHooks->updateBoardRow(widget, own);
        }
        break;
    }
}

// Gives a height without needing the widget, and ignores the width. The header, divider and spacer
// values repeat those used in createRow and have to change with them. Board rows and unknown keys
// count as 48.
int TodoCategoryDetailPage::estimateRow(const KeyedItem &item, int) const
{
    const std::shared_ptr<Row> row = m_rows.value(item.key);
    if (!row)
        return 48;
    switch (row->type) {
    case cardRow:
    case doneCardRow:
        return todo_card::height(*row->todo, m_args.settingsController->expandTodoSubtasks());
    case groupHeaderRow:
    case recentHeaderRow:
        return m_args.embedded ? 36 : 48;
    case dividerRow:
        return 1;
    case spacerRow:
        return s_bottomSpace;
    default:
        return 48;
    }
}

// Chooses the to-do to draw in three steps: the preview copy in displayTodo if given, else the
// object shared with the row under this id, else a fresh copy. Rows under a "done-" key are not
// found by the plain id and take the copy.
TodoCardContent TodoCategoryDetailPage::cardContent(const Todo &todo, const TodoListCardOptions &options) const
{
    const SettingsController &settings = *m_args.settingsController;
    TodoCardContent content;
    const std::shared_ptr<Row> row = m_rows.value(todo.id);
    if (options.displayTodo)
        content.todo = std::make_shared<const Todo>(*options.displayTodo);
    else if (row && row->todo && row->todo->id == todo.id)
        content.todo = row->todo;
    else
        content.todo = std::make_shared<const Todo>(todo);
    // Asked about the real to-do, even when a preview copy is drawn in its place.
    content.showNewBadge = m_args.todoController->isNewBadgeVisible(todo);
    content.categories = settings.categories();
    content.canHandToNimbo = settings.hasConfiguredNimboWorker();
    content.nimboName = settings.nimboName();
    content.expandSubtasks = settings.expandTodoSubtasks();
    content.dimmed = options.dimmed;
    content.workerTag = options.workerTag;
    content.chinese = chinese();
    return content;
}

// The to-do passed in decides only which actions are present. Each handler acts on the to-do it is
// given when it runs. Handlers that need the page hold a guarded pointer, but the controller and
// the hooks are held as plain pointers and must outlive the card's use of them.
TodoCardActions TodoCategoryDetailPage::cardActions(const Todo &todo, bool withNimboActions)
{
    TodoController *todos = m_args.todoController;
    QPointer<TodoCategoryDetailPage> self(this);
    TodoCardActions actions;
    actions.edit = [self, todos](const Todo &shown) {
        // The badge is cleared before the page is checked, so this part works even if the page has
        // gone.
        todos->clearNewBadge(shown);
        if (self)
            startDetached(self->openEditor(shown), QStringLiteral("Editing a to-do from the list page"));
    };
    actions.toggleComplete = [todos](const Todo &shown) { todos->toggleCompleted(shown); };
    actions.toggleSubtask = [todos](const Todo &shown, const QString &id) { todos->toggleSubtaskCompleted(shown, id); };
    actions.moveToPersonal = [todos](const Todo &shown) { todos->setNimboTask(shown, false); };
    actions.moveToNimbo = [todos](const Todo &shown) { todos->setNimboTask(shown, true); };
    actions.moveToCategory = [todos](const Todo &shown, const QString &id) { todos->setCategoryId(shown, id); };
    actions.addToTemplates = [self](const Todo &shown) {
        if (self)
            startDetached(self->addTodoToTemplates(shown), QStringLiteral("Adding a to-do to the templates"));
    };
    actions.deleteTodo = [self](const Todo &shown) {
        if (self)
            startDetached(self->confirmDeleteTodo(shown), QStringLiteral("Deleting a to-do from the list page"));
    };
    actions.dismissNewBadge = [todos](const Todo &shown) { todos->clearNewBadge(shown); };

    TodoListNimboHooks *hooks = m_nimboHooks.get();
    if (!hooks)
        return actions;
    actions.queueExecution = [hooks](const Todo &shown) { hooks->queueExecution(shown); };
    actions.viewReport = [hooks](const Todo &shown) { hooks->showReport(shown); };
    actions.openWorkerTag = [hooks](const Todo &shown) { hooks->openWorkerReassign(shown); };
    // The three actions above go to every card once hooks exist. Those below need both the
    // caller's consent and a Nimbo task.
    if (!withNimboActions || !todo.isNimboTask)
        return actions;
    // Both actions use one hook: true resumes the paused task and false puts it back in the queue.
    if (todo.nimboPaused) {
        actions.nimboResume = [hooks](const Todo &shown) { hooks->resumeAfterInterrupt(shown, true); };
        actions.nimboRequeue = [hooks](const Todo &shown) { hooks->resumeAfterInterrupt(shown, false); };
    }
    const bool running = todo.nimboExecutionStatus == QStringLiteral("running");
    // Steering and interrupting are offered only for a running task, and each only if the page was
    // given the matching callback.
    if (running && m_args.nimbo.steerTask)
        actions.nimboSteer = [hooks](const Todo &shown) { hooks->promptSteer(shown); };
    if (running && m_args.nimbo.requestInterrupt)
        actions.nimboInterrupt = [hooks](const Todo &shown) { hooks->requestInterrupt(shown); };
    if (todos->nimboGroupOf(todo) == NimboQueueGroup::queued)
        actions.nimboStopQueue = [hooks](const Todo &shown) { hooks->stopQueue(shown); };
    return actions;
}

// Builds a card for callers that bring their own options, using the same content and actions as
// the page's rows. As with board rows, a faded card gets no state-dependent Nimbo actions.
// updateActiveTodoCard follows the same rule, so a card can move between faded and normal.
TodoCard *TodoCategoryDetailPage::buildActiveTodoCard(const Todo &todo, const TodoListCardOptions &options,
                                                      QWidget *parent)
{
    return new TodoCard(TodoCard::Environment{*m_args.clock, *m_args.timers, m_args.appearGate},
                        cardContent(todo, options), cardActions(todo, !options.dimmed), parent);
}

void TodoCategoryDetailPage::updateActiveTodoCard(TodoCard *card, const Todo &todo, const TodoListCardOptions &options)
{
    card->setContent(cardContent(todo, options));
    card->setActions(cardActions(todo, !options.dimmed));
}

TodoCard *TodoCategoryDetailPage::itemFor(const QString &todoId) const
{
    return qobject_cast<TodoCard *>(m_list->widgetFor(todoId));
}

} // namespace vellora
