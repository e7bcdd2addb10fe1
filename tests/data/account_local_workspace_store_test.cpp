/*
 * Exercises the store that keeps one workspace snapshot per owner, plus the name of the loaded
 * owner, in a preferences map held in memory. Each test builds its own map and store, so no stored
 * value passes from one test to the next. The usual path is to save or plant a snapshot, load it
 * through the store, then look straight into the map to see which keys were written. Damaged
 * snapshots are planted as raw values, because the checks are about what load does before it
 * answers: it copies the original to a backup key first, and only then skips entries or throws.
 */
#include "core/errors.h"
#include "core/json.h"
#include "data/local/account_local_workspace_store.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

using namespace vellora;

namespace {

// The times are fixed and the title repeats the id, so two calls with one id give equal to-dos.
// The tests depend on this when they compare a loaded workspace with a fresh sample().
Todo todo(const char *id)
{
    return Todo{.id = QString::fromLatin1(id),
                .title = QString::fromLatin1(id),
                .categoryIds = {kDefaultTodoCategoryId.toString()},
                .createdAt = DateTime::local(2026, 3, 14, 9),
                .updatedAt = DateTime::local(2026, 3, 14, 10)};
}

AccountLocalWorkspace sample()
{
    const SyncRecord record{.entityType = QStringLiteral("todo"),
                            .recordId = QStringLiteral("1"),
                            .revision = 2,
                            .updatedAt = DateTime::utc(2026, 3, 14, 2),
                            .deletedAt = std::nullopt,
                            .payload = todo("1").toSyncPayload()};
    return AccountLocalWorkspace{
        .todos = {todo("1"), todo("2")},
        .records = {record},
        .outbox = {SyncOperation{.id = QStringLiteral("todo:1:2"),
                                 .type = SyncOperationType::upsert,
                                 .record = record,
                                 .createdAt = DateTime::utc(2026, 3, 14, 2)}},
        .cursor = DateTime::utc(2026, 3, 14, 1),
        .categories = {Json::object({{"id", "list_home"}, {"name", "家"}})},
        .nimboWorkers = {Json::object({{"id", "w1"}, {"workspacePath", "/home/u/project"}})},
    };
}

// Finds copies by prefix, since the rest of a backup key is not fixed here. The snapshot's own key
// lacks the ".unreadable." part and is never counted.
QStringList backupKeys(const MemoryPreferencesStore &prefs, const QString &key)
{
    QStringList keys;
    for (auto it = prefs.values().constBegin(); it != prefs.values().constEnd(); ++it) {
        if (it.key().startsWith(key + QStringLiteral(".unreadable.")))
            keys.append(it.key());
    }
    return keys;
}

} // namespace

// QFETCH and addColumn need PrefValue registered as a metatype, and the macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(vellora::PrefValue)

class AccountLocalWorkspaceStoreTest : public QObject
{
    Q_OBJECT

private:
    test::FakeClock m_clock;

private Q_SLOTS:
    void snapshotsPerOwnerAndTheLoadedOwner()
    {
        MemoryPreferencesStore prefs;
        AccountLocalWorkspaceStore store(prefs, m_clock);
        QCOMPARE(AccountLocalWorkspaceStore::blobKey(QStringLiteral("u:1")),
                 QStringLiteral("account.workspace.v1.u:1"));
        // A key that was never written loads as an empty workspace, not as a failure.
        QVERIFY(test::await(store.load(QStringLiteral("u1"))).isEmpty());
        QVERIFY(!test::await(store.readOwner()));

        test::await(store.save(QStringLiteral("u1"), sample()));
        test::await(store.save(kGuestOwnerId.toString(), AccountLocalWorkspace{.todos = {todo("g")}}));
        test::await(store.saveOwner(QStringLiteral("u1")));
        QCOMPARE(test::await(store.load(QStringLiteral("u1"))), sample());
        QCOMPARE(test::await(store.readOwner()), std::optional(QStringLiteral("u1")));
        // Pins the stored text itself: compact JSON that begins with the to-do list, each field in
        // a set order.
        QVERIFY(std::get<QString>(*prefs.value(QStringLiteral("account.workspace.v1.u1")))
                    .startsWith(QStringLiteral(R"({"todos":[{"id":"1")")));

        // Clearing removes the guest's snapshot and nothing else.
        test::await(store.clear());
        QVERIFY(!prefs.value(QStringLiteral("account.workspace.v1.__guest__")));
        QCOMPARE(test::await(store.load(QStringLiteral("u1"))), sample());
        QVERIFY(prefs.value(QString(kAccountWorkspaceOwnerKey)));

        // An empty value is an empty workspace.
        test::await(prefs.set(AccountLocalWorkspaceStore::blobKey(QStringLiteral("u2")), QString()));
        QVERIFY(test::await(store.load(QStringLiteral("u2"))).isEmpty());
    }

    void unreadableEntriesAreSkippedAfterTheSnapshotIsKept()
    {
        Json json = sample().toJson();
        // A number among the to-dos and, below, a date that does not parse: one bad entry in each
        // of two lists.
        json["todos"].push_back(42);
        json["outbox"][0]["createdAt"] = "noon";
        // Kept as exact text, so the backup can be compared character for character and not just
        // as equal JSON.
        const QString original = json::toCompactText(json);
        const QString key = AccountLocalWorkspaceStore::blobKey(QStringLiteral("u1"));
        MemoryPreferencesStore prefs({{key, original}});
        AccountLocalWorkspaceStore store(prefs, m_clock);

        const AccountLocalWorkspace loaded = test::await(store.load(QStringLiteral("u1")));
        QCOMPARE(loaded.todos, sample().todos);
        // The only operation had the bad date, so the outbox ends up empty while the records,
        // which were intact, all survive.
        QVERIFY(loaded.outbox.isEmpty());
        QCOMPARE(loaded.records, sample().records);
        const QStringList backups = backupKeys(prefs, key);
        QCOMPARE(backups.size(), 1);
        QCOMPARE(std::get<QString>(*prefs.value(backups.first())), original);

        // A list of another kind is simply empty: there is nothing in it to keep.
        Json numberTodos = sample().toJson();
        numberTodos["todos"] = 3;
        test::await(
            prefs.set(AccountLocalWorkspaceStore::blobKey(QStringLiteral("u2")), json::toCompactText(numberTodos)));
        const AccountLocalWorkspace partial = test::await(store.load(QStringLiteral("u2")));
        QVERIFY(partial.todos.isEmpty());
        QCOMPARE(partial.outbox, sample().outbox);
        QCOMPARE(partial.nimboWorkers, sample().nimboWorkers);
    }

    void unreadableSnapshotRefusesTheSwitch_data()
    {
        QTest::addColumn<PrefValue>("value");
        // The three rows fail at different stages: text that is not JSON, JSON that is not an
        // object, and a preference that is not text at all.
        QTest::newRow("cut short") << PrefValue(QStringLiteral(R"({"todos":[{"id":"1",)"));
        QTest::newRow("a list") << PrefValue(QStringLiteral("[]"));
        QTest::newRow("another kind") << PrefValue(true);
    }

    void unreadableSnapshotRefusesTheSwitch()
    {
        // The guest's only copy of its data, or an account's unpushed outbox: it must neither be
        // shown as an empty workspace (which the next switch would save over) nor be lost.
        QFETCH(PrefValue, value);
        const QString key = AccountLocalWorkspaceStore::blobKey(kGuestOwnerId.toString());
        MemoryPreferencesStore prefs({{key, value}});
        AccountLocalWorkspaceStore store(prefs, m_clock);
        QVERIFY_THROWS_EXCEPTION(FormatError, test::await(store.load(kGuestOwnerId.toString())));
        // The original stays under its own key as well; the backup is a copy, not a move.
        QVERIFY(*prefs.value(key) == value);
        const QStringList backups = backupKeys(prefs, key);
        QCOMPARE(backups.size(), 1);
        QVERIFY(*prefs.value(backups.first()) == value);

        // Without a place for the copy the load fails as unavailable and writes nothing.
        MemoryPreferencesStore full({{key, value}});
        AccountLocalWorkspaceStore refused(full, m_clock);
        // The first write load attempts is the backup copy, so this makes exactly that step fail.
        full.failNextWrite();
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(refused.load(kGuestOwnerId.toString())));
        // Only the planted snapshot is left, so no half-made backup entry was added.
        QCOMPARE(full.values().size(), 1);
    }
};

VELLORA_TEST_MAIN_CORE(AccountLocalWorkspaceStoreTest)
#include "account_local_workspace_store_test.moc"
