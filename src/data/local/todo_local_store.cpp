#include "data/local/todo_local_store.h"

#include "core/background.h"
#include "data/local/unreadable_values.h"

#include <QCoroFuture>

#include <memory>

namespace vellora {

namespace {

struct DecodedTodos
{
    TodoSnapshot todos;
    bool complete = true;
    // The value as text, for keeping it aside when it was not read in full.
    std::optional<PrefValue> unread;
};

// Runs on the thread pool: the value is a private copy, read from its UTF-8 bytes, and the to-dos
// are built there as the shared immutable values the controller keeps, so the UI thread copies
// none of them.
DecodedTodos decodeTodos(const std::optional<PrefUtf8Value> &value)
{
    StoredList<TodoSnapshot::Item> list =
        decodeStoredList<TodoSnapshot::Item>(value, QString(kTodosKey), [](const Json &element) {
            return std::make_shared<const Todo>(Todo::fromJson(element));
        });
    DecodedTodos decoded{TodoSnapshot(std::move(list.items)), list.complete(), std::nullopt};
    if (!decoded.complete)
        decoded.unread = fromUtf8Value(*value);
    return decoded;
}

QString encodeTodos(const TodoSnapshot &todos)
{
    Json array = Json::array();
    for (const Todo &todo : todos)
        array.push_back(todo.toJson());
    return json::toCompactText(array);
}

} // namespace

TodoLocalStore::TodoLocalStore(PreferencesStore &prefs, const Clock &clock)
    : m_prefs(prefs)
    , m_clock(clock)
{}

QCoro::Task<TodoLocalLoad> TodoLocalStore::load()
{
    // Stays set when reading throws: nothing may be saved over a value nobody has seen.
    m_holdsUnkeptData = true;
    const QString key(kTodosKey);
    QCoro::Task<std::optional<PrefUtf8Value>> reading = m_prefs.getUtf8(key);
    std::optional<PrefUtf8Value> value = co_await std::move(reading);
    QFuture<DecodedTodos> decoding = inBackground([value = std::move(value)] { return decodeTodos(value); });
    DecodedTodos decoded = co_await decoding;
    TodoLocalLoad result{.todos = std::move(decoded.todos), .complete = decoded.complete, .backupKey = std::nullopt};
    if (!result.complete) {
        try {
            QCoro::Task<QString> keeping = keepUnreadableValue(&m_prefs, key, *decoded.unread, &m_clock);
            result.backupKey = co_await std::move(keeping);
        } catch (const StateError &error) {
            qCWarning(lcData).noquote() << "The to-dos that could not be read cannot be kept aside either; saving"
                                        << "is refused until they can:" << error.text();
        }
    }
    m_holdsUnkeptData = !result.safeToOverwrite();
    co_return result;
}

QCoro::Task<void> TodoLocalStore::save(TodoSnapshot todos, TodoSaveCompanions companions)
{
    if (m_holdsUnkeptData)
        throw StateError(QStringLiteral("The stored to-dos were not read in full; not saving over them"));
    QFuture<QString> encoding = inBackground([todos = std::move(todos)] { return encodeTodos(todos); });
    const QString text = co_await encoding;
    // A load may have started meanwhile; its outcome decides.
    if (m_holdsUnkeptData)
        throw StateError(QStringLiteral("The stored to-dos were not read in full; not saving over them"));
    QList<PrefWrite> writes = companions ? companions() : QList<PrefWrite>{};
    if (writes.isEmpty()) {
        QCoro::Task<void> writing = m_prefs.set(QString(kTodosKey), text);
        co_await std::move(writing);
        co_return;
    }
    writes.prepend(PrefWrite::set(QString(kTodosKey), text));
    QCoro::Task<void> writing = m_prefs.writeBatch(std::move(writes));
    co_await std::move(writing);
}

QCoro::Task<void> TodoLocalStore::save(QList<Todo> todos)
{
    return save(TodoSnapshot::of(todos));
}

} // namespace vellora
