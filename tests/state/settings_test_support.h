#pragma once

#include "application/state/settings_controller.h"
#include "data/preferences/memory_preferences_store.h"
#include "data/preferences/sqlite_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"

#include <QCoroFuture>

#include <QDir>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace vellora::test {

enum class StoreKind { memory, sqlite };

inline const char *storeKindName(StoreKind kind)
{
    return kind == StoreKind::memory ? "memory" : "sqlite";
}

// Forwards to another store and records the keys written (set or removed), in issue order.
class RecordingStore final : public PreferencesStore
{
public:
    explicit RecordingStore(PreferencesStore *inner)
        : m_inner(inner)
    {}

    QCoro::Task<std::optional<PrefValue>> get(QString key) override { return m_inner->get(std::move(key)); }
    QCoro::Task<QMap<QString, PrefValue>> getAll(QString prefix) override { return m_inner->getAll(std::move(prefix)); }
    QCoro::Task<void> set(QString key, PrefValue value) override
    {
        m_writes.append(key);
        return m_inner->set(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override
    {
        m_writes.append(key);
        return m_inner->remove(std::move(key));
    }
    QCoro::Task<void> writeBatch(QList<PrefWrite> writes) override
    {
        for (const PrefWrite &write : writes)
            m_writes.append(write.key);
        return m_inner->writeBatch(std::move(writes));
    }

    const QStringList &writes() const { return m_writes; }
    void clearWrites() { m_writes.clear(); }
    void setInner(PreferencesStore *inner) { m_inner = inner; }

private:
    PreferencesStore *m_inner;
    QStringList m_writes;
};

// A preferences store for a settings test: the in-memory one, or the SQLite one on a temporary
// file, filled with `initial` before the controller sees it.
class SettingsTestStore
{
public:
    explicit SettingsTestStore(StoreKind kind, const QHash<QString, PrefValue> &initial = {})
        : m_kind(kind)
        , m_recording(nullptr)
    {
        if (kind == StoreKind::memory) {
            m_memory = std::make_unique<MemoryPreferencesStore>(initial);
            m_recording.setInner(m_memory.get());
            return;
        }
        m_path = m_dir.filePath(QStringLiteral("preferences.sqlite"));
        m_sqlite = SqlitePreferencesStore::open(m_path);
        QList<PrefWrite> writes;
        for (auto it = initial.constBegin(); it != initial.constEnd(); ++it)
            writes.append(PrefWrite::set(it.key(), it.value()));
        if (!writes.isEmpty())
            await(m_sqlite->writeBatch(writes));
        m_recording.setInner(m_sqlite.get());
    }

    StoreKind kind() const { return m_kind; }
    // What the controller is given: the store, with its writes recorded.
    PreferencesStore *store() { return &m_recording; }
    // The keys written through store(), in issue order.
    const QStringList &writes() const { return m_recording.writes(); }
    void clearWrites() { m_recording.clearWrites(); }
    MemoryPreferencesStore *memory() const { return m_memory.get(); }

    // Every write so far made durable; the SQLite file is closed and opened again, so what
    // follows reads what really reached the disk.
    void reopen()
    {
        if (!m_sqlite)
            return;
        await(m_sqlite->flush());
        m_sqlite.reset();
        m_sqlite = SqlitePreferencesStore::open(m_path);
        m_recording.setInner(m_sqlite.get());
    }

    std::optional<PrefValue> value(const QString &key)
    {
        reopen();
        return await(store()->get(key));
    }

    QMap<QString, PrefValue> values(const QString &prefix)
    {
        reopen();
        return await(store()->getAll(prefix));
    }

private:
    StoreKind m_kind;
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<MemoryPreferencesStore> m_memory;
    std::unique_ptr<SqlitePreferencesStore> m_sqlite;
    RecordingStore m_recording;
};

inline void waitUntilLoaded(const SettingsController &controller)
{
    auto waitFor = [](QFuture<void> loaded) -> QCoro::Task<void> { co_await loaded; };
    await(waitFor(controller.loaded()));
}

// A controller over a store, loaded before it is handed out.
inline std::unique_ptr<SettingsController> loadedController(PreferencesStore *store, const Clock &clock)
{
    auto controller = std::make_unique<SettingsController>(store, clock);
    waitUntilLoaded(*controller);
    return controller;
}

} // namespace vellora::test
