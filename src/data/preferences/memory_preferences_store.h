#pragma once

#include "core/preferences_store.h"

#include <QFuture>
#include <QHash>

#include <functional>
#include <memory>

template<typename T>
class QPromise;

namespace vellora {

// Preferences in memory, for tests. Values are applied when a write is issued (as the SQLite
// store's cache does); when a write *completes* can be held back and released one by one, in any
// order, and reads or writes can be made to fail with StateError.
class MemoryPreferencesStore final : public PreferencesStore
{
public:
    enum class Completion { Immediate, Manual };

    MemoryPreferencesStore();
    explicit MemoryPreferencesStore(QHash<QString, PrefValue> initial);
    ~MemoryPreferencesStore() override;

    QCoro::Task<std::optional<PrefValue>> get(QString key) override;
    QCoro::Task<QMap<QString, PrefValue>> getAll(QString prefix) override;
    QCoro::Task<void> set(QString key, PrefValue value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> writeBatch(QList<PrefWrite> writes) override;

    // Current contents.
    const QHash<QString, PrefValue> &values() const { return m_values; }
    std::optional<PrefValue> value(const QString &key) const;
    // Keys written (set or removed), in the order the writes were issued, one entry per key.
    const QStringList &writeLog() const { return m_writeLog; }
    void clearWriteLog() { m_writeLog.clear(); }

    // Manual: writes wait until released with completeWrite/completeAllWrites.
    void setCompletion(Completion completion) { m_completion = completion; }
    int pendingWriteCount() const;
    // Releases the pending write at `index` (0 is the oldest).
    void completeWrite(int index = 0);
    void completeAllWrites();

    // Makes reads of matching keys (or of all keys) throw StateError; the key is passed in.
    void setReadFailure(std::function<bool(const QString &key)> failsFor) { m_readFails = std::move(failsFor); }
    // Makes the next write throw StateError without changing anything.
    void failNextWrite() { m_failNextWrite = true; }

private:
    QCoro::Task<void> write(QList<PrefWrite> writes);
    void checkRead(const QString &key) const;

    QHash<QString, PrefValue> m_values;
    QStringList m_writeLog;
    Completion m_completion = Completion::Immediate;
    QList<std::shared_ptr<QPromise<void>>> m_pending;
    std::function<bool(const QString &)> m_readFails;
    bool m_failNextWrite = false;
};

} // namespace vellora
