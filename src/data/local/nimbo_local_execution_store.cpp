/*
 * Keeps a map from to-do id to execution state as one JSON value in the preferences. Reading
 * fetches the value, decodes it on the thread pool and copies it aside if part of it was
 * unreadable; writing encodes the whole map on the pool and replaces the value. The two changing
 * calls hold a pass of m_saves from before their read until after their write, since a change to
 * one entry rewrites all of them.
 */
#include "data/local/nimbo_local_execution_store.h"

#include "core/background.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/local/unreadable_values.h"

#include <QCoroFuture>

namespace vellora {

namespace {

// Carries the result of decoding back from the thread pool, together with whether anything was
// lost on the way. The backup needs the preferences, so it is left to loadAll.
struct DecodedStates
{
    QMap<QString, NimboLocalExecutionState> states;
    // Something could not be read: the stored value must be kept before it is written over.
    bool complete = true;
};

// Runs on the thread pool.
DecodedStates decodeStates(const PrefValue &stored)
{
    DecodedStates decoded;
    const QString *text = std::get_if<QString>(&stored);
    // Blank text counts as an empty map that was read in full, so no backup is made of it.
    if (text && trimText(*text).isEmpty())
        return decoded;
    try {
        // Thrown into the outer handler below, so a value of the wrong type is treated like text
        // that does not parse: empty and incomplete.
        if (!text)
            throw FormatError(QStringLiteral("holds a %1, not text").arg(prefValueKindName(stored)));
        const Json object = json::parse(*text);
        json::requireObject(object, "The Nimbo local execution states");
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The inner try limits the damage to one entry: of three entries with a bad second
            // one, the first and third are kept and complete becomes false.
            try {
                decoded.states.insert(json::fromStd(it.key()), NimboLocalExecutionState::fromJson(it.value()));
            } catch (const FormatError &error) {
                decoded.complete = false;
                qCWarning(lcNimbo).noquote() << "Skipped the local execution state of" << json::fromStd(it.key())
                                             << "that cannot be read:" << error.text();
            }
        }
    } catch (const FormatError &error) {
        decoded.complete = false;
        decoded.states.clear();
        qCWarning(lcNimbo).noquote() << "The local execution states cannot be read:" << error.text();
    }
    return decoded;
}

} // namespace

NimboLocalExecutionStore::NimboLocalExecutionStore(PreferencesStore &preferences, const Clock &clock)
    : m_preferences(preferences)
    , m_clock(clock)
{}

// Does not enter m_saves itself, so saveFor and recordResultSession can call it while they hold
// the pass.
QCoro::Task<QMap<QString, NimboLocalExecutionState>> NimboLocalExecutionStore::loadAll()
{
    const QString key = kKey.toString();
    QCoro::Task<std::optional<PrefValue>> read = m_preferences.get(key);
    const std::optional<PrefValue> stored = co_await std::move(read);
    if (!stored)
        co_return QMap<QString, NimboLocalExecutionState>();
    // One entry per to-do ever handed to a Worker: decoded on the thread pool, as every result of
    // a mailbox pass reads and writes the whole value.
    QFuture<DecodedStates> decoding = inBackground([value = *stored] { return decodeStates(value); });
    DecodedStates decoded = co_await decoding;
    if (!decoded.complete) {
        // Not caught on purpose of order: a failed copy ends loadAll with the exception, and a
        // save that called it then stops before its write, leaving the stored value as it was.
        QCoro::Task<QString> keep = keepUnreadableValue(&m_preferences, key, *stored, &m_clock);
        co_await std::move(keep);
    }
    co_return decoded.states;
}

// Decodes the whole map for a single id, so a caller that needs several states does better with
// one loadAll.
QCoro::Task<std::optional<NimboLocalExecutionState>> NimboLocalExecutionStore::loadFor(QString todoId)
{
    QCoro::Task<QMap<QString, NimboLocalExecutionState>> load = loadAll();
    const QMap<QString, NimboLocalExecutionState> states = co_await std::move(load);
    const auto it = states.constFind(todoId);
    if (it == states.constEnd())
        co_return std::nullopt;
    co_return it.value();
}

QCoro::Task<void> NimboLocalExecutionStore::saveFor(QString todoId, NimboLocalExecutionState state)
{
    QCoro::Task<AsyncGate::Pass> entering = m_saves.enter();
    // The pass is not used by name but has to live until the coroutine ends. Without it two
    // overlapping saves could read the same map, and the later write would drop the entry of the
    // earlier one.
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<QMap<QString, NimboLocalExecutionState>> load = loadAll();
    QMap<QString, NimboLocalExecutionState> states = co_await std::move(load);
    states.insert(todoId, std::move(state));
    QCoro::Task<void> writing = write(std::move(states));
    co_await std::move(writing);
}

QCoro::Task<void> NimboLocalExecutionStore::recordResultSession(QString todoId, NimboAgentProvider provider,
                                                                QString sessionId)
{
    // Checked before the gate, so a blank id neither waits for other saves nor reads the store.
    if (trimText(sessionId).isEmpty())
        co_return;
    // The read and the write form one step, so results of two providers for one to-do both land.
    QCoro::Task<AsyncGate::Pass> entering = m_saves.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<QMap<QString, NimboLocalExecutionState>> load = loadAll();
    QMap<QString, NimboLocalExecutionState> states = co_await std::move(load);
    // An id without an entry gives a default-constructed state, so the first result of a to-do
    // takes the same path as later ones.
    const NimboLocalExecutionState previous = states.value(todoId);
    states.insert(todoId, previous.withResultSession(provider, sessionId));
    QCoro::Task<void> writing = write(std::move(states));
    co_await std::move(writing);
}

// Replaces the whole stored value, so the map must hold every entry that is to survive. Callers
// pass what loadAll returned plus their own change, and still hold the pass.
QCoro::Task<void> NimboLocalExecutionStore::write(QMap<QString, NimboLocalExecutionState> states)
{
    // The lambda owns the map, so the work on the pool shares nothing with the store's members.
    QFuture<QString> encoding = inBackground([states = std::move(states)] {
        Json object = Json::object();
        for (auto it = states.constBegin(); it != states.constEnd(); ++it)
            object[json::toStd(it.key())] = it.value().toJson();
        return json::toCompactText(object);
    });
    const QString text = co_await encoding;
    QCoro::Task<void> writing = m_preferences.set(kKey.toString(), text);
    co_await std::move(writing);
}

} // namespace vellora
