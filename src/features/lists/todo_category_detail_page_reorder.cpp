// The list page's drag reordering: the flat view's and the grouped view's drops, and the lifted
// card that previews the importance it would take where it is held.
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "domain/todo/todo_background_color_id.h"
#include "domain/todo/todo_list_group.h"
#include "features/lists/todo_category_detail_page.h"
#include "features/todos/todo_card.h"
#include "ui/keyed_list.h"
#include "ui/reorderable.h"

#include <QVBoxLayout>

namespace vellora {

// The lifted card: the dragged to-do drawn with the importance its place would give it. It
// samples that place whenever it moves (the pointer moved, or the list scrolled under it) and
// redraws only when the previewed importance changes.
class TodoDragProxy final : public QWidget
{
public:
    TodoDragProxy(TodoCategoryDetailPage *page, const Todo &todo)
        : m_page(page)
        , m_todo(todo)
    {
        setObjectName(QStringLiteral("todo-drag-proxy"));
        m_card = new TodoCard(TodoCard::Environment{*page->m_args.clock, *page->m_args.timers, nullptr},
                              page->cardContent(todo, {}), TodoCardActions{});
        m_card->setObjectName(QStringLiteral("todo-drag-proxy-card"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_card);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Its own importance first; the first sample follows at once.
        page->setDragPreviewImportance(importanceOf(todo.backgroundColorId));
        connect(page->reorderer(), &Reorderer::dragMoved, this, &TodoDragProxy::sample);
        connect(page->list(), &KeyedList::laidOut, this, &TodoDragProxy::follow);
    }

    TodoCard *card() const { return m_card; }

    void sample()
    {
        if (!m_page || !isVisible())
            return;
        const qsizetype index = m_page->reorderer()->dragIndex();
        if (index < 0)
            return;
        const double position =
            mapTo(m_page->list()->viewport(), QPointF(rect().center())).y() + m_page->list()->scrollOffset();
        const std::optional<int> importance = m_page->body() == TodoListBody::grouped
                                                  ? groupedPreviewImportance(m_page->m_groupRows, index, position)
                                                  : flatPreviewImportance(m_page->m_active, index, position);
        if (importance != m_page->m_dragPreviewImportance)
            m_page->setDragPreviewImportance(importance);
    }

    // Draws the to-do as the page now has it (a sync may change it during the drag) in the
    // previewed colour.
    void follow()
    {
        if (!m_page)
            return;
        for (const TodoSnapshot::Item &item : m_page->m_active.items()) {
            if (item->id == m_todo.id) {
                m_todo = *item;
                break;
            }
        }
        TodoListCardOptions options;
        if (m_page->m_dragPreviewImportance)
            options.displayTodo = todoWithPreviewImportance(m_todo, *m_page->m_dragPreviewImportance);
        m_card->setContent(m_page->cardContent(m_todo, options));
    }

private:
    QPointer<TodoCategoryDetailPage> m_page;
    Todo m_todo;
    TodoCard *m_card;
};

void TodoCategoryDetailPage::setUpReordering()
{
    ReorderOptions options;
    options.reorderableCount = [this] { return reorderableRowCount(); };
    options.canStartDrag = [this](qsizetype index) { return canDragRow(index); };
    options.proxyDecorator = [this](const ReorderProxyRequest &request) {
        return buildDragProxy(request.index, request.lift);
    };
    options.autoScrollSpeed = 50;
    m_reorder = new ReorderableList(m_list, std::move(options));
    connect(m_reorder, &Reorderer::reorderStarted, this, [this] { setDragPreviewImportance(std::nullopt); });
    connect(m_reorder, &Reorderer::reordered, this, &TodoCategoryDetailPage::onReorder);
    connect(m_reorder, &Reorderer::reorderEnded, this, [this] {
        setDragPreviewImportance(std::nullopt);
        // Show the new order now rather than one turn of the loop later (no flash of the old one).
        if (m_refreshQueued)
            refresh();
    });
}

qsizetype TodoCategoryDetailPage::reorderableRowCount() const
{
    // Completed cards, search results, Recently updated and the Nimbo board are not ordered here.
    switch (m_body) {
    case TodoListBody::flat:
        return m_active.size();
    case TodoListBody::grouped:
        return m_groupRows.size();
    default:
        return 0;
    }
}

bool TodoCategoryDetailPage::canDragRow(qsizetype index) const
{
    if (index < 0 || index >= reorderableRowCount())
        return false;
    if (m_body != TodoListBody::grouped)
        return true;
    const GroupDragRow &row = m_groupRows[index];
    if (row.isHeader())
        return false;
    const std::optional<TodoListGroup> group = groupById(groups(), row.groupId);
    return group && group->sortMode == TodoGroupSortMode::importance;
}

void TodoCategoryDetailPage::onReorder(qsizetype oldIndex, qsizetype newIndex)
{
    if (m_body == TodoListBody::grouped) {
        onGroupedReorder(m_groupRows, oldIndex, newIndex);
        return;
    }
    if (m_body != TodoListBody::flat)
        return;
    // The list reports the new index before the moved row is taken out.
    const TodoSnapshot unfinished = m_active;
    m_args.todoController->reorder(unfinished, oldIndex, oldIndex < newIndex ? newIndex - 1 : newIndex);
}

void TodoCategoryDetailPage::onGroupedReorder(const QList<GroupDragRow> &rows, qsizetype oldIndex, qsizetype newIndex)
{
    const std::optional<GroupedDrop> drop = groupedDrop(rows, oldIndex, newIndex);
    if (drop)
        m_args.todoController->reorderIntoGroup(drop->moved, drop->ordered, drop->groupId);
}

QWidget *TodoCategoryDetailPage::buildDragProxy(qsizetype index, QVariantAnimation *lift)
{
    TodoSnapshot::Item todo;
    if (m_body == TodoListBody::grouped && index >= 0 && index < m_groupRows.size())
        todo = m_groupRows[index].todo;
    else if (m_body == TodoListBody::flat && index >= 0 && index < m_active.size())
        todo = m_active.items()[index];
    if (!todo)
        return nullptr;
    auto *proxy = new TodoDragProxy(this, *todo);
    m_dragProxy = proxy;
    proxy->follow();
    return new LiftedFrame(proxy, lift);
}

void TodoCategoryDetailPage::setDragPreviewImportance(std::optional<int> importance)
{
    if (importance == m_dragPreviewImportance)
        return;
    m_dragPreviewImportance = importance;
    if (m_dragProxy)
        m_dragProxy->follow();
    Q_EMIT dragPreviewImportanceChanged();
}

} // namespace vellora
