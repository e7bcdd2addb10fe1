#include "data/local/todo_local_store.h"

#include "data/local/unreadable_values.h"

namespace vellora {

TodoLocalStore::TodoLocalStore(PreferencesStore &prefs, const Clock &clock)
    : m_prefs(prefs)
    , m_clock(clock)
{}

QCoro::Task<TodoLocalLoad> TodoLocalStore::load()
{
    // Stays set when reading throws: nothing may be saved over a value nobody has seen.
    m_holdsUnkeptData = true;
    const QString key(kTodosKey);
    QCoro::Task<std::optional<PrefValue>> reading = m_prefs.get(key);
    const std::optional<PrefValue> value = co_await std::move(reading);
    StoredList<Todo> list = decodeStoredList<Todo>(value, key, &Todo::fromJson);
    TodoLocalLoad result{.todos = std::move(list.items), .complete = list.complete(), .backupKey = std::nullopt};
    if (!result.complete) {
        try {
            QCoro::Task<QString> keeping = keepUnreadableValue(&m_prefs, key, *value, &m_clock);
            result.backupKey = co_await std::move(keeping);
        } catch (const StateError &error) {
            qCWarning(lcData).noquote() << "The to-dos that could not be read cannot be kept aside either; saving"
                                        << "is refused until they can:" << error.text();
        }
    }
    m_holdsUnkeptData = !result.safeToOverwrite();
    co_return result;
}

QCoro::Task<void> TodoLocalStore::save(QList<Todo> todos)
{
    if (m_holdsUnkeptData)
        throw StateError(QStringLiteral("The stored to-dos were not read in full; not saving over them"));
    const QString text = encodeStoredList(todos, [](const Todo &todo) { return todo.toJson(); });
    QCoro::Task<void> writing = m_prefs.set(QString(kTodosKey), text);
    co_await std::move(writing);
}

} // namespace vellora
