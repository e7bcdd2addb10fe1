/*
 * Checks the in-memory preferences store that other tests rely on for holding writes back and for
 * making reads or writes fail. In manual mode a write changes the value at once but its coroutine
 * stays suspended until the test completes it, which lets a test choose the order of completions.
 */
#include "core/errors.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/test_main.h"

using namespace vellora;

class MemoryPreferencesStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void manualCompletionReleasesWritesInAnyOrder()
    {
        MemoryPreferencesStore store;
        store.setCompletion(MemoryPreferencesStore::Completion::Manual);
        QStringList finished;
        // The key is taken by value because the coroutine is still suspended after the caller's
        // temporary string is gone.
        auto writeAndRecord = [&](QString key) -> QCoro::Task<void> {
            co_await store.set(key, qint64(1));
            finished.append(key);
        };
        writeAndRecord(QStringLiteral("first"));
        writeAndRecord(QStringLiteral("second"));
        // Values are visible at once; completions wait.
        QVERIFY(store.value(QStringLiteral("second")).has_value());
        QCOMPARE(store.pendingWriteCount(), 2);
        QVERIFY(finished.isEmpty());

        // Pending writes are counted from zero, so index 1 is "second" and it finishes before
        // "first".
        store.completeWrite(1);
        QTRY_COMPARE(finished, QStringList{QStringLiteral("second")});
        store.completeAllWrites();
        QTRY_COMPARE(finished, QStringList({QStringLiteral("second"), QStringLiteral("first")}));
        QCOMPARE(store.writeLog(), QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    }

    void failuresAreStateErrors()
    {
        MemoryPreferencesStore store({{QStringLiteral("a"), PrefValue(qint64(1))}});
        store.setReadFailure([](const QString &key) { return key == QLatin1String("a"); });
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.get(QStringLiteral("a"))));
        QVERIFY(!test::await(store.get(QStringLiteral("b"))).has_value());

        store.failNextWrite();
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.set(QStringLiteral("b"), true)));
        // A failed write leaves no value behind, and the failure is used up by that one call: the
        // same write then succeeds.
        QVERIFY(!store.value(QStringLiteral("b")).has_value());
        test::await(store.set(QStringLiteral("b"), true));
        QCOMPARE(store.value(QStringLiteral("b")), std::optional(PrefValue(true)));
    }
};

VELLORA_TEST_MAIN_CORE(MemoryPreferencesStoreTest)
#include "memory_preferences_store_test.moc"
