/*
 * Holds preferences in a hash and lets a test decide when writes finish and which calls fail.
 * Writes of every form end in write(), which changes the hash and the log first and then, in
 * manual mode, waits on a promise kept in m_pending until it is released.
 */
#include "data/preferences/memory_preferences_store.h"

#include "core/errors.h"

#include <QCoroFuture>

#include <QPromise>

namespace vellora {

MemoryPreferencesStore::MemoryPreferencesStore() = default;

MemoryPreferencesStore::MemoryPreferencesStore(QHash<QString, PrefValue> initial)
    : m_values(std::move(initial))
{}

MemoryPreferencesStore::~MemoryPreferencesStore()
{
    // Held writes finish normally this way; a QPromise destroyed unfinished would cancel its
    // future instead.
    completeAllWrites();
}

void MemoryPreferencesStore::checkRead(const QString &key) const
{
    if (m_readFails && m_readFails(key))
        throw StateError(QStringLiteral("Preferences unavailable reading %1").arg(key));
}

QCoro::Task<std::optional<PrefValue>> MemoryPreferencesStore::get(QString key)
{
    checkRead(key);
    co_return value(key);
}

QCoro::Task<QMap<QString, PrefValue>> MemoryPreferencesStore::getAll(QString prefix)
{
    // The failure test sees the prefix itself, not the keys that match it.
    checkRead(prefix);
    QMap<QString, PrefValue> result;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
        if (it.key().startsWith(prefix))
            result.insert(it.key(), it.value());
    }
    co_return result;
}

QCoro::Task<void> MemoryPreferencesStore::set(QString key, PrefValue value)
{
    // Not a coroutine: it passes on the task of write(), so a failure shows when the caller awaits
    // that task.
    return write({PrefWrite::set(std::move(key), std::move(value))});
}

QCoro::Task<void> MemoryPreferencesStore::remove(QString key)
{
    return write({PrefWrite::remove(std::move(key))});
}

QCoro::Task<void> MemoryPreferencesStore::writeBatch(QList<PrefWrite> writes)
{
    return write(std::move(writes));
}

QCoro::Task<void> MemoryPreferencesStore::write(QList<PrefWrite> writes)
{
    if (m_failNextWrite) {
        // Cleared before the throw, so exactly one write fails and the next one works again.
        m_failNextWrite = false;
        throw StateError(QStringLiteral("Preferences unavailable for writing"));
    }
    for (const PrefWrite &entry : writes) {
        m_writeLog.append(entry.key);
        if (entry.value)
            m_values.insert(entry.key, *entry.value);
        else
            m_values.remove(entry.key);
    }
    if (m_completion == Completion::Immediate)
        co_return;
    // Shared because QPromise can be moved but not copied; the list and this waiting coroutine
    // both hold it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_pending.append(promise);
    co_await promise->future();
}

std::optional<PrefValue> MemoryPreferencesStore::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return it.value();
}

int MemoryPreferencesStore::pendingWriteCount() const
{
    return static_cast<int>(m_pending.size());
}

void MemoryPreferencesStore::completeWrite(int index)
{
    // An index out of range is ignored, so releasing with nothing pending does nothing.
    if (index < 0 || index >= m_pending.size())
        return;
    // Later entries move up by one: with three pending, releasing 1 leaves the old 0 and 2 at 0
    // and 1.
    m_pending.takeAt(index)->finish();
}

void MemoryPreferencesStore::completeAllWrites()
{
    while (!m_pending.isEmpty())
        completeWrite(0);
}

} // namespace vellora
