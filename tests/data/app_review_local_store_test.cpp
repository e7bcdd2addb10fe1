/*
 * Tests the small store behind the review prompt, which keeps active dates, a completion count,
 * the last prompt and a rated flag under five preference keys. Calls change single values, and
 * loadSnapshot gathers them into one value that the tests compare. Storage trouble must not reach
 * the caller: failing reads, failing writes and a null preferences pointer all lead to empty or
 * unchanged answers, never to an exception.
 */
#include "core/errors.h"
#include "data/local/app_review_local_store.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/test_main.h"

using namespace vellora;
using namespace vellora::test;

namespace {

// The order matters: the reset test compares this list with the write log, entry by entry.
const QStringList s_keys{QString::fromLatin1(AppReviewLocalStore::activeDatesKey),
                         QString::fromLatin1(AppReviewLocalStore::nimboCompletedCountKey),
                         QString::fromLatin1(AppReviewLocalStore::lastPromptTimestampKey),
                         QString::fromLatin1(AppReviewLocalStore::lastPromptVersionKey),
                         QString::fromLatin1(AppReviewLocalStore::hasRatedKey)};

} // namespace

class AppReviewLocalStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingValuesReadAsTheEmptySnapshot()
    {
        MemoryPreferencesStore prefs;
        AppReviewLocalStore store(&prefs);
        // With no keys present, the result equals a default-made snapshot, and the prompt time is
        // absent instead of being the epoch.
        QCOMPARE(await(store.loadSnapshot()), AppReviewLocalSnapshot{});
        QCOMPARE(await(store.loadSnapshot()).lastPromptAt(), std::nullopt);
    }

    void writesAndReadsTheFiveKeys()
    {
        MemoryPreferencesStore prefs;
        AppReviewLocalStore store(&prefs);
        QVERIFY(await(store.recordActiveDate(QStringLiteral("2026-03-14"))));
        QVERIFY(await(store.recordActiveDate(QStringLiteral("2026-03-15"))));
        // The same date again changes nothing.
        QVERIFY(!await(store.recordActiveDate(QStringLiteral("2026-03-14"))));
        QCOMPARE(await(store.incrementNimboCompletedCount()), 1);
        QCOMPARE(await(store.incrementNimboCompletedCount()), 2);
        // The extra 999 microseconds are less than a millisecond, so rounding up would show as a
        // different timestamp.
        const DateTime shown = DateTime::local(2026, 3, 15, 8, 30, 5).addMicroseconds(999);
        await(store.recordPromptShown(shown, QStringLiteral("1.2.0+5")));
        await(store.markRated());

        const AppReviewLocalSnapshot snapshot = await(store.loadSnapshot());
        QCOMPARE(snapshot.activeDates, QStringList({QStringLiteral("2026-03-14"), QStringLiteral("2026-03-15")}));
        QCOMPARE(snapshot.activeDaysCount(), 2);
        QCOMPARE(snapshot.nimboCompletedCount, 2);
        QCOMPARE(snapshot.lastPromptVersion, QStringLiteral("1.2.0+5"));
        // Milliseconds, rounded down.
        QCOMPARE(snapshot.lastPromptTimestampMs, shown.millisecondsSinceEpoch());
        // Going through milliseconds loses the added microseconds, which leaves 08:30:05 exactly.
        QCOMPARE(snapshot.lastPromptAt(), DateTime::local(2026, 3, 15, 8, 30, 5));
        QVERIFY(snapshot.hasRated);
    }

    void resetRemovesTheFiveKeysInOrder()
    {
        // A foreign key under a similar prefix, there to show that reset removes its own keys by
        // name.
        MemoryPreferencesStore prefs({{QStringLiteral("review.other"), PrefValue(true)}});
        AppReviewLocalStore store(&prefs);
        await(store.recordActiveDate(QStringLiteral("2026-03-14")));
        await(store.incrementNimboCompletedCount());
        await(store.recordPromptShown(DateTime::local(2026, 3, 14), QStringLiteral("1.0.0+1")));
        await(store.markRated());
        // Drops the writes made during setup, so that the log below holds the removals alone.
        prefs.clearWriteLog();

        await(store.resetForTesting());
        QCOMPARE(prefs.writeLog(), s_keys);
        QCOMPARE(prefs.values().keys(), QList<QString>{QStringLiteral("review.other")});
        QCOMPARE(await(store.loadSnapshot()), AppReviewLocalSnapshot{});
    }

    // A store that cannot be used: reads give the empty answers, writes are skipped, nothing throws.
    void anUnusableStoreReadsEmptyAndSkipsWrites()
    {
        // Real values are planted, so an empty answer under failing reads cannot be mistaken for
        // missing keys.
        MemoryPreferencesStore prefs(
            {{QString::fromLatin1(AppReviewLocalStore::nimboCompletedCountKey), PrefValue(qint64(4))},
             {QString::fromLatin1(AppReviewLocalStore::hasRatedKey), PrefValue(false)}});
        AppReviewLocalStore store(&prefs);
        // Makes the read of every key fail until the predicate is cleared.
        prefs.setReadFailure([](const QString &) { return true; });
        QCOMPARE(await(store.loadSnapshot()), AppReviewLocalSnapshot{});
        QVERIFY(!await(store.recordActiveDate(QStringLiteral("2026-03-14"))));
        // The answer is 0, not 5: when the old count cannot be read, nothing is counted.
        QCOMPARE(await(store.incrementNimboCompletedCount()), 0);
        prefs.setReadFailure({});

        // Each call arms a single failure, hence the repeat before every operation.
        prefs.failNextWrite();
        await(store.markRated());
        prefs.failNextWrite();
        await(store.recordPromptShown(DateTime::local(2026, 3, 14), QStringLiteral("1.0.0+1")));
        prefs.failNextWrite();
        await(store.resetForTesting());
        const AppReviewLocalSnapshot snapshot = await(store.loadSnapshot());
        // The count comes second in the reset order. That it is still 4 shows the reset stops once
        // its first removal fails.
        QCOMPARE(snapshot.nimboCompletedCount, 4);
        QVERIFY(!snapshot.hasRated);
        QCOMPARE(snapshot.lastPromptVersion, std::nullopt);

        // No store at all behaves the same.
        AppReviewLocalStore none(nullptr);
        QVERIFY(!await(none.recordActiveDate(QStringLiteral("2026-03-14"))));
        QCOMPARE(await(none.incrementNimboCompletedCount()), 0);
        await(none.markRated());
        QCOMPARE(await(none.loadSnapshot()), AppReviewLocalSnapshot{});
    }
};

VELLORA_TEST_MAIN_CORE(AppReviewLocalStoreTest)
#include "app_review_local_store_test.moc"
