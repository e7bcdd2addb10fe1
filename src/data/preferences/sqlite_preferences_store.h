#pragma once

#include "core/preferences_store.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>

namespace vellora {

// Preferences in one SQLite file (WAL). Reads are served from an in-memory copy loaded at open
// (long texts kept as UTF-8 until asked for as text);
// writes update that copy at once and are committed, one transaction each, on a writer thread in
// the order they were issued, so a large value (the whole to-do list) never blocks the UI thread.
class SqlitePreferencesStore final : public PreferencesStore
{
public:
    // Opens or creates the file. Throws StateError when it cannot be opened or read; the file is
    // then left exactly as it was (an unreadable file is never replaced or emptied). The values of
    // keys under `deferredPrefixes` are not read at open but whenever they are asked for.
    static std::unique_ptr<SqlitePreferencesStore> open(const QString &filePath,
                                                        const QStringList &deferredPrefixes = {});
    // "preferences.sqlite" in the data folder.
    static QString defaultFilePath();

    // Waits for every write issued so far.
    ~SqlitePreferencesStore() override;

    QCoro::Task<std::optional<PrefValue>> get(QString key) override;
    QCoro::Task<std::optional<PrefUtf8Value>> getUtf8(QString key) override;
    QCoro::Task<QMap<QString, PrefValue>> getAll(QString prefix) override;
    QCoro::Task<void> set(QString key, PrefValue value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> writeBatch(QList<PrefWrite> writes) override;

    // Completes when every write issued before the call has been committed (or has failed).
    QCoro::Task<void> flush();
    // Blocks until the writer is idle; for shutdown paths without an event loop.
    void waitForWrites();

    const QString &filePath() const { return m_filePath; }

private:
    class Writer;

    SqlitePreferencesStore(QString filePath, std::unique_ptr<Writer> writer, QHash<QString, PrefValue> cache,
                           QHash<QString, QByteArray> utf8Texts, QSet<QString> deferred);
    // The stored values of deferred keys, read on the writer's connection after the writes before.
    QCoro::Task<QHash<QString, PrefUtf8Value>> readDeferred(QStringList keys);
    QFuture<void> enqueue(QList<PrefWrite> writes);

    QString m_filePath;
    std::unique_ptr<Writer> m_writer;
    QHash<QString, PrefValue> m_cache;
    // Long texts as read at open, until written: converted only for a reader that wants UTF-16.
    QHash<QString, QByteArray> m_utf8Texts;
    // Stored keys whose values were left unread at open, until written.
    QSet<QString> m_deferred;
};

} // namespace vellora
