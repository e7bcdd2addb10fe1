/*
 * Holds the saved templates in memory and mirrors them to the store. The three editing coroutines
 * each build a complete new list and pass it to commit, which swaps it in, saves it, emits changed
 * and, for local edits, calls the upload callback. The coroutines can outlive the controller, so
 * those that touch members after an await first check a guarded pointer.
 */
#include "application/state/todo_user_template_controller.h"

#include "core/text.h"

#include <QPointer>
#include <QSet>

namespace vellora {

TodoUserTemplateController::TodoUserTemplateController(PreferencesStore &preferences, const Clock &clock,
                                                       QObject *parent)
    : QObject(parent)
    , m_store(preferences, clock)
    , m_clock(clock)
{}

QCoro::Task<void> TodoUserTemplateController::load()
{
    QPointer<TodoUserTemplateController> self(this);
    auto read = m_store.load();
    QList<TodoUserTemplate> stored = co_await std::move(read);
    // The controller may have been destroyed during the read; writing members without this check
    // would touch freed memory.
    if (!self)
        co_return;
    m_templates = std::move(stored);
    m_isLoaded = true;
    Q_EMIT changed();
}

QCoro::Task<int> TodoUserTemplateController::addFromTodos(QList<Todo> todos)
{
    const DateTime now = m_clock.now();
    QList<TodoUserTemplate> added;
    for (const Todo &todo : todos) {
        if (trimText(todo.title).isEmpty())
            continue;
        added.append(TodoUserTemplate::fromTodo(todo, now, m_clock));
    }
    if (added.isEmpty())
        co_return 0;

    QSet<QString> heldIds;
    for (const TodoUserTemplate &held : m_templates)
        heldIds.insert(held.id);

    QList<TodoUserTemplate> next = added + m_templates;
    if (next.size() > TodoUserTemplate::kMaxCount)
        next.resize(TodoUserTemplate::kMaxCount);
    // Counted after the cut, so the result reflects what was kept: if 120 titled to-dos arrive
    // with unheld ids, only 100 remain and 100 is returned.
    int fresh = 0;
    for (const TodoUserTemplate &value : next) {
        if (!heldIds.contains(value.id))
            ++fresh;
    }
    auto save = commit(std::move(next), true);
    co_await std::move(save);
    co_return fresh;
}

QCoro::Task<void> TodoUserTemplateController::remove(QString id)
{
    QList<TodoUserTemplate> next;
    next.reserve(m_templates.size());
    for (const TodoUserTemplate &value : m_templates) {
        if (value.id != id)
            next.append(value);
    }
    // An equal size means no template had this id, so nothing is saved, signalled or uploaded.
    if (next.size() == m_templates.size())
        co_return;
    auto save = commit(std::move(next), true);
    co_await std::move(save);
}

QCoro::Task<void> TodoUserTemplateController::replaceTemplates(QList<TodoUserTemplate> templates)
{
    if (templates.size() > TodoUserTemplate::kMaxCount)
        templates.resize(TodoUserTemplate::kMaxCount);
    if (templates == m_templates)
        co_return;
    m_isLoaded = true;
    // Passing false keeps a pulled list from being queued for upload again.
    auto save = commit(std::move(templates), false);
    co_await std::move(save);
}

QCoro::Task<void> TodoUserTemplateController::commit(QList<TodoUserTemplate> templates, bool upload)
{
    QPointer<TodoUserTemplateController> self(this);
    m_templates = std::move(templates);
    auto save = m_store.save(m_templates);
    co_await std::move(save);
    if (!self)
        co_return;
    Q_EMIT changed();
    if (upload && m_onTemplatesChanged)
        m_onTemplatesChanged();
}

} // namespace vellora
