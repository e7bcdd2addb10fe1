/*
 * Tests a sync store that keeps records, an outbox of queued operations and a cursor in a
 * key-value preferences store. Records and operations are stored as one numbered entry each, and
 * list texts of an earlier form are moved over on the first read. The tests work on an in-memory
 * preferences store that can fail or hold writes, partly behind a wrapper that delays reads,
 * counts writes or cuts them off. What a store answers from memory is checked on the same
 * instance; what was really stored is checked through a second instance over the same preferences.
 */
#include "core/errors.h"
#include "core/json.h"
#include "data/local/shared_preferences_sync_store.h"
#include "data/local/unreadable_values.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/scripted_preferences_store.h"
#include "support/test_main.h"

#include <vector>

using namespace vellora;

namespace {

SyncRecord record(const QString &id, qint64 revision)
{
    return SyncRecord{
        .entityType = QStringLiteral("todo"),
        .recordId = id,
        .revision = revision,
        .updatedAt = DateTime::utc(2026, 3, 14, 1),
        .deletedAt = std::nullopt,
        .payload = Json::object({{"title", json::toStd(id)}}),
    };
}

SyncOperation operation(const QString &id, qint64 revision)
{
    const SyncRecord version = record(id, revision);
    return SyncOperation{.id = version.key() + u':' + QString::number(revision),
                         .type = SyncOperationType::upsert,
                         .record = version,
                         .createdAt = DateTime::utc(2026, 3, 14, 2)};
}

// Returns a null text for a missing key. A value of another kind makes std::get throw, so a wrong
// kind is not mistaken for a missing one.
QString text(const MemoryPreferencesStore &prefs, QLatin1StringView key)
{
    const auto value = prefs.value(QString(key));
    return value ? std::get<QString>(*value) : QString();
}

// Finds the copies kept of a value that could not be read. They are stored under the original key
// followed by ".unreadable." and a suffix, which a test cannot name in advance, so the keys are
// searched by their beginning.
QStringList backupKeys(const MemoryPreferencesStore &prefs, QLatin1StringView key)
{
    QStringList keys;
    for (auto it = prefs.values().constBegin(); it != prefs.values().constEnd(); ++it) {
        if (it.key().startsWith(key + QStringLiteral(".unreadable.")))
            keys.append(it.key());
    }
    return keys;
}

// Entry keys under a prefix, in stored order.
QStringList entryKeys(const MemoryPreferencesStore &prefs, QLatin1StringView prefix)
{
    QStringList keys;
    for (auto it = prefs.values().constBegin(); it != prefs.values().constEnd(); ++it) {
        // The backup of a single entry starts with that entry's key and so with the prefix too;
        // without the second condition it would be counted as an entry.
        if (it.key().startsWith(prefix) && !it.key().contains(QStringLiteral(".unreadable.")))
            keys.append(it.key());
    }
    // The numbers are padded with zeros to a fixed width, so sorting as text is sorting by number:
    // ...02 comes before ...10.
    keys.sort();
    return keys;
}

// Shows each record as id@revision, such as "a@2", so one comparison covers order, count and
// version.
QStringList recordIds(const QList<SyncRecord> &records)
{
    QStringList ids;
    for (const SyncRecord &value : records)
        ids.append(value.recordId + u'@' + QString::number(value.revision));
    return ids;
}

} // namespace

// Lets a preference value of whatever kind be a column of test data.
Q_DECLARE_METATYPE(vellora::PrefValue)

class LocalSyncStoreTest : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests of this class, none of which moves it. Its time appears in the backup
    // keys.
    test::FakeClock m_clock;

private Q_SLOTS:
    void freshStoreIsEmpty()
    {
        MemoryPreferencesStore prefs;
        SharedPreferencesSyncStore store(prefs, m_clock);
        QVERIFY(test::await(store.readRecords()).isEmpty());
        QVERIFY(test::await(store.readOutbox()).isEmpty());
        QVERIFY(!test::await(store.readCursor()));
        // Reading must not write: a store that found nothing leaves the preferences untouched.
        QVERIFY(prefs.values().isEmpty());
    }

    void saveRecordReplacesInPlaceOrAppends()
    {
        MemoryPreferencesStore prefs;
        SharedPreferencesSyncStore store(prefs, m_clock);
        test::await(store.saveRecord(record(QStringLiteral("a"), 1)));
        test::await(store.saveRecord(record(QStringLiteral("b"), 1)));
        // The second save of "a" must overwrite entry 1. Appending instead would give b@1 before
        // a@2 and a third entry.
        test::await(store.saveRecord(record(QStringLiteral("a"), 2)));
        QCOMPARE(recordIds(test::await(store.readRecords())), QStringList({"a@2", "b@1"}));
        // One entry per record; "a" kept its place.
        const QStringList keys = entryKeys(prefs, kSyncRecordPrefix);
        QCOMPARE(keys, QStringList({"sync.records.v2.000000000001", "sync.records.v2.000000000002"}));
        const QString first = std::get<QString>(*prefs.value(keys.first()));
        // Pins the stored text and the order of its first fields, since data written by one run
        // must be readable by the next.
        QVERIFY(first.startsWith(QStringLiteral(R"({"entityType":"todo","recordId":"a","revision":2)")));
        // A missing deletion time is written out as null, not left out.
        QVERIFY(first.contains(QStringLiteral(R"("deletedAt":null)")));
    }

    void overlappingSaveRecordCallsLoseNothing()
    {
        // Reads that finish on a later turn of the event loop, as from a disk: without ordering,
        // every call would read the same old list and the last write would drop the others.
        MemoryPreferencesStore memory;
        test::ScriptedPreferencesStore prefs(memory);
        prefs.setReadsYield(true);
        SharedPreferencesSyncStore store(prefs, m_clock);
        std::vector<QCoro::Task<void>> saves;
        // The ids repeat after 15: calls 0 to 14 create the records and calls 15 to 19 save
        // records 0 to 4 again. The tasks are collected without awaiting them, so that they
        // overlap.
        for (int i = 0; i < 20; ++i)
            saves.push_back(store.saveRecord(record(QString::number(i % 15), i)));
        // Issued before any save has been awaited, yet it has to wait its turn behind the 20 of
        // them.
        QCoro::Task<QList<SyncRecord>> reading = store.readRecords();
        for (QCoro::Task<void> &save : saves)
            test::await(std::move(save));
        QStringList expected;
        // Records 0 to 4 end at the revision of their second save, the others at their first:
        // "0@15" and "4@19", then "5@5" to "14@14".
        for (int i = 0; i < 15; ++i)
            expected.append(QStringLiteral("%1@%2").arg(i).arg(i < 5 ? i + 15 : i));
        // A read issued after the saves sees all of them.
        QCOMPARE(recordIds(test::await(std::move(reading))), expected);
    }

    // Changes made while a write is under way share the next write; each call completes once its
    // change is stored, and a fresh store reads back every one of them.
    void burstOfChangesSharesWrites()
    {
        // Lives outside the block, so the stored data survives the first store and can be read by
        // a fresh one.
        MemoryPreferencesStore prefs;
        {
            test::ScriptedPreferencesStore counted(prefs);
            SharedPreferencesSyncStore store(counted, m_clock);
            // Saved before counting starts, so the loading of the store and its first write do not
            // blur the number of writes measured below.
            test::await(store.saveChange(operation(QStringLiteral("first"), 1)));
            const int before = counted.writeCount();
            // The first write is held until every change is in memory (a read issued after them
            // has answered).
            prefs.setCompletion(MemoryPreferencesStore::Completion::Manual);
            std::vector<QCoro::Task<void>> changes;
            // 30 changes for 20 records: 0 to 9 are changed twice, at revisions 0 to 9 and again
            // at 20 to 29.
            for (int i = 0; i < 30; ++i)
                changes.push_back(store.saveChange(operation(QString::number(i % 20), i)));
            // The answer comes while the write is still held, so it has to come from memory:
            // "first" and 20 others. The changes are merged before anything of them is stored.
            QCOMPARE(test::await(store.readOutbox()).size(), 21);
            // However many changes are waiting, only one write may be under way at a time.
            QTRY_COMPARE(prefs.pendingWriteCount(), 1);
            // Must come before completeAllWrites: the store may start its next write as soon as
            // the held one ends, and in Manual mode that one would be held as well, leaving the
            // awaits below without an end.
            prefs.setCompletion(MemoryPreferencesStore::Completion::Immediate);
            prefs.completeAllWrites();
            for (QCoro::Task<void> &change : changes)
                test::await(std::move(change));
            // One write may carry the changes that were there when it began, and a second takes
            // the rest together.
            QVERIFY2(counted.writeCount() - before <= 2, qPrintable(QString::number(counted.writeCount() - before)));
        }
        SharedPreferencesSyncStore reopened(prefs, m_clock);
        const QList<SyncRecord> records = test::await(reopened.readRecords());
        QCOMPARE(records.size(), 21);
        // Records keep their first place when saved again, so 0 still follows "first" but at
        // revision 20.
        QCOMPARE(recordIds(records).mid(0, 2), QStringList({"first@1", "0@20"}));
        const QList<SyncOperation> outbox = test::await(reopened.readOutbox());
        // One operation per record: the later change of a record replaced its earlier one.
        QCOMPARE(outbox.size(), 21);
        // The outbox is ordered differently from the records, because a replaced operation moves
        // to the end. It reads "first", then 10 to 19 and then 0 to 9 at their second revision, so
        // index 10 holds 19 and the last is 9 at revision 29.
        QCOMPARE(outbox.at(10).id, QStringLiteral("todo:19:19"));
        QCOMPARE(outbox.back().id, QStringLiteral("todo:9:29"));
    }

    // A failed batch loses nothing: its caller sees the error, nothing of it is stored, and the
    // next batch writes it along with its own change.
    void failedWriteIsWrittenWithTheNext()
    {
        MemoryPreferencesStore prefs;
        SharedPreferencesSyncStore store(prefs, m_clock);
        test::await(store.saveChange(operation(QStringLiteral("a"), 1)));
        prefs.failNextWrite();
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.saveChange(operation(QStringLiteral("b"), 1))));
        {
            // A second store sees only what reached the preferences; the first one would also
            // answer from memory. Neither the record nor the operation of "b" may be there, so the
            // two are written together or not at all.
            SharedPreferencesSyncStore stored(prefs, m_clock);
            QCOMPARE(recordIds(test::await(stored.readRecords())), QStringList({"a@1"}));
            QCOMPARE(test::idsOf(test::await(stored.readOutbox())), QStringList({"todo:a:1"}));
        }
        // The first store still shows "b". The caller was told of the error, but the change was
        // not taken back.
        QCOMPARE(recordIds(test::await(store.readRecords())), QStringList({"a@1", "b@1"}));

        // Only "c" is saved here, yet "b" must be stored along with it and must stay ahead of it
        // in both lists.
        test::await(store.saveChange(operation(QStringLiteral("c"), 1)));
        SharedPreferencesSyncStore reopened(prefs, m_clock);
        QCOMPARE(recordIds(test::await(reopened.readRecords())), QStringList({"a@1", "b@1", "c@1"}));
        QCOMPARE(test::idsOf(test::await(reopened.readOutbox())), QStringList({"todo:a:1", "todo:b:1", "todo:c:1"}));
    }

    // The engine reads the outbox a batch at a time and removes what it pushed by id; a change
    // queued meanwhile (a new id for the same record) stays, at the end.
    void outboxHeadAndRemovalById()
    {
        MemoryPreferencesStore prefs;
        SharedPreferencesSyncStore store(prefs, m_clock);
        for (const char *id : {"a", "b", "c"})
            test::await(store.saveChange(operation(QString::fromLatin1(id), 1)));
        QCOMPARE(test::idsOf(test::await(store.readOutboxHead(2))), QStringList({"todo:a:1", "todo:b:1"}));
        test::await(store.saveChange(operation(QStringLiteral("a"), 2)));
        test::await(store.removeOperations({QStringLiteral("todo:a:1"), QStringLiteral("todo:b:1")}));
        QCOMPARE(test::idsOf(test::await(store.readOutbox())), QStringList({"todo:c:1", "todo:a:2"}));
        // Lookups go by record key, not by operation id. A key without a record is left out of the
        // answer instead of being mapped to an empty record.
        const QHash<QString, SyncRecord> found =
            test::await(store.findRecords({QStringLiteral("todo:a"), QStringLiteral("todo:x")}));
        QCOMPARE(found.keys(), QStringList({"todo:a"}));
        // The record remains at its latest revision; taking operations out of the outbox does not
        // touch the records.
        QCOMPARE(found.value(QStringLiteral("todo:a")).revision, 2);

        SharedPreferencesSyncStore reopened(prefs, m_clock);
        QCOMPARE(test::idsOf(test::await(reopened.readOutbox())), QStringList({"todo:c:1", "todo:a:2"}));
        QCOMPARE(entryKeys(prefs, kSyncOutboxPrefix).size(), 2);
    }

    // Large heads and lookups are copied off the UI thread; changes asked for after them still
    // wait, so each answer is the state as it was when the call was made, in order.
    void largeCopiesSeeTheStateOfTheirTurn()
    {
        MemoryPreferencesStore prefs;
        SharedPreferencesSyncStore store(prefs, m_clock);
        QList<SyncOperation> outbox;
        QList<QString> keys;
        for (int i = 0; i < 300; ++i) {
            // Pads the number to three digits, giving r000 to r299, so the ids are all of one
            // length.
            outbox.append(operation(QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')), 1));
            keys.append(outbox.back().record.key());
        }
        QList<SyncRecord> records;
        for (const SyncOperation &queued : std::as_const(outbox))
            records.append(queued.record);
        // Fills the store with one call, so the test does not depend on 300 separate saves.
        test::await(store.replaceSnapshot(SyncSnapshot{records, outbox, std::nullopt}));

        // The five calls up to readOutboxHead(-1) are issued without awaiting one in between. The
        // first two must answer with the state before the changes, the last with the state after
        // them.
        QCoro::Task<QList<SyncOperation>> head = store.readOutboxHead(250);
        QCoro::Task<QHash<QString, SyncRecord>> found = store.findRecords(keys + QList<QString>{"todo:none"});
        QList<SyncRecord> newer;
        // Takes every second record, so 150 of the 300 go to revision 2: r000, r002 and so on.
        for (qsizetype i = 0; i < records.size(); i += 2)
            newer.append(record(records[i].recordId, 2));
        QCoro::Task<void> saving = store.saveRecords(newer);
        // r000 is saved a third time, after saveRecords, so revision 3 has to win over revision 2.
        QCoro::Task<void> queueing = store.saveChange(operation(QStringLiteral("r000"), 3));
        // A negative limit asks for the whole outbox.
        QCoro::Task<QList<SyncOperation>> after = store.readOutboxHead(-1);

        QCOMPARE(test::await(std::move(head)), outbox.mid(0, 250));
        const QHash<QString, SyncRecord> before = test::await(std::move(found));
        QCOMPARE(before.size(), records.size());
        for (const SyncRecord &stored : std::as_const(records))
            QCOMPARE(before.value(stored.key()), stored);
        test::await(std::move(saving));
        test::await(std::move(queueing));
        const QList<SyncOperation> later = test::await(std::move(after));
        // Still 300: the new operation for r000 took the place of its old one, and saveRecords
        // changes records without queueing anything.
        QCOMPARE(later.size(), outbox.size());
        QCOMPARE(later.back().id, QStringLiteral("todo:r000:3"));
        QCOMPARE(test::await(store.findRecords(keys)).value(QStringLiteral("todo:r002")).revision, 2);

        // The texts of a large save are made on other threads: a new store reads the same back.
        const QList<SyncRecord> held = test::await(store.readRecords());
        // Shows the three cases side by side: changed twice, not changed, changed once.
        QCOMPARE(recordIds(held).mid(0, 3), QStringList({"r000@3", "r001@1", "r002@2"}));
        SharedPreferencesSyncStore reopened(prefs, m_clock);
        // Compares whole records, so a text lost or put in the wrong place while being written
        // shows up.
        QCOMPARE(test::await(reopened.readRecords()), held);
    }

    // The list texts of the earlier form move over to entries, in their order, in one batch that
    // removes them; when that batch fails, the texts stay and the next read tries again.
    void listTextsMoveOverToEntries()
    {
        // "b" stands before "a" so that a move which sorted by id, instead of keeping the stored
        // order, would fail.
        const QList<SyncRecord> records{record(QStringLiteral("b"), 2), record(QStringLiteral("a"), 1)};
        const QList<SyncOperation> outbox{operation(QStringLiteral("b"), 2)};
        const QString recordsText = encodeStoredList(records, [](const SyncRecord &value) { return value.toJson(); });
        const QString outboxText = encodeStoredList(outbox, [](const SyncOperation &value) { return value.toJson(); });
        MemoryPreferencesStore prefs;
        test::await(prefs.set(QString(kSyncRecordsKey), recordsText));
        test::await(prefs.set(QString(kSyncOutboxKey), outboxText));
        test::await(prefs.set(QString(kSyncCursorKey), QStringLiteral("2026-03-14T01:02:03Z")));

        {
            SharedPreferencesSyncStore store(prefs, m_clock);
            // The read itself has to write, since it moves the list texts to entries. That is why
            // a failing write makes a read throw.
            prefs.failNextWrite();
            QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.readRecords()));
            QCOMPARE(text(prefs, kSyncRecordsKey), recordsText);
            QCOMPARE(text(prefs, kSyncOutboxKey), outboxText);
            // No entry may be left behind by the failed batch, otherwise the next attempt would
            // find the same records in both forms.
            QVERIFY(entryKeys(prefs, kSyncRecordPrefix).isEmpty());
            // The same store is asked again: a failed load must not be remembered as an empty one.
            QCOMPARE(test::await(store.readRecords()), records);
        }
        // Once the entries are stored, the list texts must be gone, so that a later store does not
        // move them again.
        QVERIFY(!prefs.value(QString(kSyncRecordsKey)));
        QVERIFY(!prefs.value(QString(kSyncOutboxKey)));
        QCOMPARE(entryKeys(prefs, kSyncRecordPrefix).size(), 2);
        SharedPreferencesSyncStore reopened(prefs, m_clock);
        QCOMPARE(test::await(reopened.readRecords()), records);
        QCOMPARE(test::await(reopened.readOutbox()), outbox);
        // The cursor is a single value and stays under its own key; the move must leave it alone.
        QCOMPARE(test::await(reopened.readCursor()), DateTime::tryParse(QStringLiteral("2026-03-14T01:02:03Z")));
    }

    // An entry that cannot be read is copied under a backup key and leaves the entries; its
    // number is never given to another record.
    void unreadableEntryIsKeptApart()
    {
        MemoryPreferencesStore prefs;
        {
            SharedPreferencesSyncStore store(prefs, m_clock);
            test::await(store.saveRecord(record(QStringLiteral("a"), 1)));
            test::await(store.saveRecord(record(QStringLiteral("b"), 1)));
        }
        // The second record saved has number 2, so this is the entry of "b".
        const QString broken = QStringLiteral("sync.records.v2.000000000002");
        // The text lacks its closing brace, as if cut off, so it cannot be parsed.
        test::await(prefs.set(broken, QStringLiteral(R"({"entityType":"todo")")));
        SharedPreferencesSyncStore store(prefs, m_clock);
        QCOMPARE(recordIds(test::await(store.readRecords())), QStringList({"a@1"}));
        // The view points into the temporary made by toLatin1, which lives until the end of the
        // full expression and so through the call.
        const QStringList backups = backupKeys(prefs, QLatin1StringView(broken.toLatin1()));
        QCOMPARE(backups.size(), 1);
        QCOMPARE(text(prefs, QLatin1StringView(backups.first().toLatin1())), QStringLiteral(R"({"entityType":"todo")"));
        // Gets number 3 although the entry with number 2 has been moved away. Using 2 again would
        // put another record under the number that the backup refers to.
        test::await(store.saveRecord(record(QStringLiteral("c"), 1)));
        QCOMPARE(entryKeys(prefs, kSyncRecordPrefix),
                 QStringList({"sync.records.v2.000000000001", "sync.records.v2.000000000003"}));
        SharedPreferencesSyncStore reopened(prefs, m_clock);
        QCOMPARE(recordIds(test::await(reopened.readRecords())), QStringList({"a@1", "c@1"}));
    }

    void unreadableElementsAreSkippedAndKept()
    {
        MemoryPreferencesStore prefs;
        Json outbox =
            Json::array({operation(QStringLiteral("a"), 1).toJson(), operation(QStringLiteral("b"), 1).toJson(),
                         operation(QStringLiteral("c"), 1).toJson()});
        // The element remains valid JSON, but its operation type is one the reader does not know.
        // Only this element may be skipped, not the list.
        outbox[1]["type"] = "rename";
        const QString stored = json::toCompactText(outbox);
        test::await(prefs.set(QString(kSyncOutboxKey), stored));
        SharedPreferencesSyncStore store(prefs, m_clock);

        QCOMPARE(test::idsOf(test::await(store.readOutbox())), QStringList({"todo:a:1", "todo:c:1"}));
        // The list moved over to entries: a fresh store reads them and makes no second copy.
        QVERIFY(!prefs.value(QString(kSyncOutboxKey)));
        SharedPreferencesSyncStore reopened(prefs, m_clock);
        QCOMPARE(test::idsOf(test::await(reopened.readOutbox())), QStringList({"todo:a:1", "todo:c:1"}));
        const QStringList backups = backupKeys(prefs, kSyncOutboxKey);
        // One copy after two stores have read the outbox: the second finds entries that are all
        // readable and has nothing to keep.
        QCOMPARE(backups.size(), 1);
        // The suffix begins with the time of the test clock. The comparison stops after the
        // minutes.
        QVERIFY(backups.first().startsWith(QStringLiteral("sync.outbox.v1.unreadable.2026-03-14T01:30:")));
        // The whole list text is kept as it was, with the readable elements too, not just the one
        // that was skipped.
        QCOMPARE(std::get<QString>(*prefs.value(backups.first())), stored);

        // Emptying the outbox leaves the copy.
        test::await(reopened.saveOutbox({}));
        QVERIFY(entryKeys(prefs, kSyncOutboxPrefix).isEmpty());
        QCOMPARE(std::get<QString>(*prefs.value(backups.first())), stored);
    }

    // Three ways in which the value as a whole is no list: text that is cut off, JSON of another
    // shape, and a preference that is not text at all.
    void unreadableWholeValueIsKeptBeforeItIsReplaced_data()
    {
        QTest::addColumn<PrefValue>("stored");
        QTest::newRow("not JSON") << PrefValue(QStringLiteral("[{\"entityType\":"));
        QTest::newRow("an object") << PrefValue(QStringLiteral(R"({"records":[]})"));
        QTest::newRow("another kind") << PrefValue(qint64(7));
    }

    void unreadableWholeValueIsKeptBeforeItIsReplaced()
    {
        QFETCH(PrefValue, stored);
        MemoryPreferencesStore prefs;
        test::await(prefs.set(QString(kSyncRecordsKey), stored));
        SharedPreferencesSyncStore store(prefs, m_clock);
        // The value counts as no records and the read succeeds; it fails only if the copy cannot
        // be written.
        QVERIFY(test::await(store.readRecords()).isEmpty());
        test::await(store.saveRecord(record(QStringLiteral("a"), 1)));
        QCOMPARE(recordIds(test::await(store.readRecords())), QStringList({"a@1"}));
        const QStringList backups = backupKeys(prefs, kSyncRecordsKey);
        QCOMPARE(backups.size(), 1);
        // Compares the preference values themselves, so the copy must keep the kind as well: the
        // number 7 stays a number and does not become text.
        QVERIFY(*prefs.value(backups.first()) == stored);
    }

    void readFailsWhenTheCopyCannotBeWritten()
    {
        MemoryPreferencesStore prefs;
        // A proper JSON list whose element is no operation, so reading it requires a copy first.
        const QString stored = QStringLiteral(R"([{"id":"x"}])");
        test::await(prefs.set(QString(kSyncOutboxKey), stored));
        SharedPreferencesSyncStore store(prefs, m_clock);
        // Fails one write only, which is why it is set again before the second attempt.
        prefs.failNextWrite();
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.readOutbox()));
        prefs.failNextWrite();
        // The save concerns a record while the damaged value is the outbox, and still it must
        // fail: going on would mean writing before the unreadable value has been kept.
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.saveRecord(record(QStringLiteral("a"), 1))));
        QCOMPARE(text(prefs, kSyncOutboxKey), stored);
        QVERIFY(entryKeys(prefs, kSyncRecordPrefix).isEmpty());
    }

    void cursorRoundTripAndRemoval()
    {
        MemoryPreferencesStore prefs;
        SharedPreferencesSyncStore store(prefs, m_clock);
        // The last two arguments are 4 milliseconds and 5 microseconds, stored as the fraction
        // .004005. Losing the microseconds would move the cursor back.
        const DateTime cursor = DateTime::utc(2026, 3, 14, 1, 2, 3, 4, 5);
        test::await(store.saveCursor(cursor));
        QCOMPARE(text(prefs, kSyncCursorKey), QStringLiteral("2026-03-14T01:02:03.004005Z"));
        QCOMPARE(test::await(store.readCursor()), std::optional(cursor));

        // Gives only records. A snapshot replaces the whole state, so the outbox it leaves out
        // becomes empty and the old cursor is removed instead of carried over.
        test::await(store.replaceSnapshot(SyncSnapshot{.records = {record(QStringLiteral("a"), 1)}}));
        QVERIFY(!prefs.value(QString(kSyncCursorKey)));
        QVERIFY(!test::await(store.readCursor()));
        QVERIFY(entryKeys(prefs, kSyncOutboxPrefix).isEmpty());
        QCOMPARE(entryKeys(prefs, kSyncRecordPrefix).size(), 1);

        // A cursor that cannot be read only means pulling from the beginning.
        test::await(prefs.set(QString(kSyncCursorKey), QStringLiteral("last tuesday")));
        QVERIFY(!test::await(store.readCursor()));
    }

    void interruptedSnapshotNeverMixesOwners()
    {
        // The device dies after 0, 1, 2 or 3 writes: whatever got through, the three keys belong
        // to one owner.
        const SyncSnapshot first{.records = {record(QStringLiteral("first"), 1)},
                                 .outbox = {operation(QStringLiteral("first"), 2)},
                                 .cursor = DateTime::utc(2026, 3, 1)};
        // Differs from the first snapshot in records, outbox and cursor. Having no cursor matters:
        // a date left over from the first owner would be noticed.
        const SyncSnapshot second{.records = {record(QStringLiteral("second"), 1)},
                                  .outbox = {operation(QStringLiteral("second"), 2)},
                                  .cursor = std::nullopt};
        for (int writesLeft = 0; writesLeft <= 3; ++writesLeft) {
            MemoryPreferencesStore memory;
            test::ScriptedPreferencesStore prefs(memory);
            SharedPreferencesSyncStore store(prefs, m_clock);
            // Stored in full before the limit is set, so the writes counted are those of the
            // second snapshot alone.
            test::await(store.replaceSnapshot(first));
            prefs.cutPowerAfterWrites(writesLeft);
            // Whether the call throws depends on how many writes get through, so the error is
            // accepted here and the outcome is judged by the state read afterwards.
            try {
                test::await(store.replaceSnapshot(second));
            } catch (const StateError &) {
            }
            prefs.restorePower();
            // Reads through the same store, which after a failed replacement must still answer
            // with the old snapshot. This differs from saveChange, whose failed change stays
            // visible until the next write.
            const QList<SyncRecord> records = test::await(store.readRecords());
            const QList<SyncOperation> outbox = test::await(store.readOutbox());
            const auto cursor = test::await(store.readCursor());
            // The records decide which owner is present; the outbox and the cursor must then
            // belong to the same one.
            const bool isFirst = records == first.records;
            QVERIFY2(isFirst || records == second.records, qPrintable(QString::number(writesLeft)));
            QCOMPARE(outbox, isFirst ? first.outbox : second.outbox);
            QCOMPARE(cursor, isFirst ? first.cursor : second.cursor);
            // With no write allowed the first snapshot stays, and a single write is already enough
            // for the second. The whole replacement therefore has to go out as one batch.
            QCOMPARE(isFirst, writesLeft == 0);
        }
    }
};

VELLORA_TEST_MAIN_CORE(LocalSyncStoreTest)
#include "local_sync_store_test.moc"
