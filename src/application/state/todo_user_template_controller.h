#pragma once

#include "core/date_time.h"
#include "core/preferences_store.h"
#include "data/local/todo_user_template_local_store.h"
#include "domain/templates/todo_user_template.h"
#include "domain/todo/todo.h"

#include <QCoroTask>

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace vellora {

// The user's saved templates in memory, newest first and at most 100 after every change. Loads
// them once, saves after every change, and asks the root to upload the synced document after a
// local change (never after a pulled one).
class TodoUserTemplateController : public QObject
{
    Q_OBJECT

public:
    TodoUserTemplateController(PreferencesStore &preferences, const Clock &clock, QObject *parent = nullptr);

    // The templates were loaded (or replaced from sync) at least once.
    bool isLoaded() const { return m_isLoaded; }
    QList<TodoUserTemplate> templates() const { return m_templates; }

    // Called after a local change; the root queues the templates document for sync. The root clears
    // it before it goes away.
    void setOnTemplatesChanged(std::function<void()> callback) { m_onTemplatesChanged = std::move(callback); }

    // Takes the stored list as it is (no cap).
    QCoro::Task<void> load();
    // The titled to-dos become new templates in front, in the given order; the oldest drop off past
    // 100. The result counts the templates of the new list that were not held before.
    QCoro::Task<int> addFromTodos(QList<Todo> todos);
    QCoro::Task<void> remove(QString id);
    // A pulled list (its first 100); nothing happens when it equals the held one.
    QCoro::Task<void> replaceTemplates(QList<TodoUserTemplate> templates);

Q_SIGNALS:
    void changed();

private:
    // The list is replaced before the save is awaited, so an operation started meanwhile works on
    // the newest list; listeners hear of it once the save is done.
    QCoro::Task<void> commit(QList<TodoUserTemplate> templates, bool upload);

    TodoUserTemplateLocalStore m_store;
    const Clock &m_clock;
    QList<TodoUserTemplate> m_templates;
    bool m_isLoaded = false;
    std::function<void()> m_onTemplatesChanged;
};

} // namespace vellora
