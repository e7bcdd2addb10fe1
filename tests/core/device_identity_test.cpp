/*
 * Checks how DeviceIdentity obtains the device id: it reads the stored one, creates and writes a
 * new one if there is none, and then answers from its own cache. Most cases run on a
 * MemoryPreferencesStore and a FakeClock, which make the new id predictable and let reads or
 * writes fail on demand. SlowReadStore wraps the memory store to delay reads, so that several
 * first calls overlap.
 */
#include "core/device_identity.h"
#include "core/errors.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

#include <QCoroTimer>
#include <QRegularExpression>

#include <chrono>

using namespace vellora;

namespace {

// Reads that finish only after a turn of the event loop, so two first calls both read before
// either writes (the memory store answers at once and would hide a second creation).
class SlowReadStore final : public PreferencesStore
{
public:
    MemoryPreferencesStore inner;
    int reads = 0;

    // The key is taken by value and so lives in the coroutine frame, where it stays valid across
    // the pause. The count goes up before the pause, so a second caller is seen even if its read
    // has not finished.
    QCoro::Task<std::optional<PrefValue>> get(QString key) override
    {
        ++reads;
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await std::move(pause);
        // The inner store is asked after the pause, so the result is the value at that moment and
        // not at the time of the call.
        QCoro::Task<std::optional<PrefValue>> reading = inner.get(key);
        co_return co_await std::move(reading);
    }
    // Everything except get() goes straight to the inner store without delay, so its values and
    // write log can be checked there.
    QCoro::Task<QMap<QString, PrefValue>> getAll(QString prefix) override { return inner.getAll(prefix); }
    QCoro::Task<void> set(QString key, PrefValue value) override { return inner.set(key, value); }
    QCoro::Task<void> remove(QString key) override { return inner.remove(key); }
    QCoro::Task<void> writeBatch(QList<PrefWrite> writes) override { return inner.writeBatch(writes); }
};

const QString s_key = QString::fromLatin1(DeviceIdentity::storageKey);

// Far ahead of the real clock, so the monotonic id source takes the fake time as it is.
DateTime futureMicros(qint64 micros)
{
    return DateTime::fromMicrosecondsSinceEpoch(micros);
}

} // namespace

class DeviceIdentityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An id is "device_", the microseconds since the epoch, "_" and a part of six digits, here the
    // microseconds within the second. That part is padded with zeros: a time ending in 042 gives
    // 000042.
    void newIdHasTheDocumentedForm_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("expected");
        // The times rise from row to row and from test to test. Keep it so when adding cases,
        // because a monotonic source need not hand back a time earlier than one it has already
        // used.
        QTest::newRow("leading zeros kept") << qint64(4102444800000042) << "device_4102444800000042_000042";
        QTest::newRow("six digits") << qint64(4102444800123456) << "device_4102444800123456_123456";
        QTest::newRow("whole second") << qint64(4102444801000000) << "device_4102444801000000_000000";
    }

    void newIdHasTheDocumentedForm()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, expected);
        test::FakeClock clock(futureMicros(micros));
        QCOMPARE(DeviceIdentity::newId(clock), expected);
    }

    void createsStoresAndCachesTheId()
    {
        MemoryPreferencesStore store;
        test::FakeClock clock(futureMicros(4102444900000007));
        DeviceIdentity identity(store, clock);
        const QString id = test::await(identity.currentId());
        QCOMPARE(id, QStringLiteral("device_4102444900000007_000007"));
        // The id handed out must be the one that was written, or the next run would report another
        // device.
        QCOMPARE(store.value(s_key), std::optional(PrefValue(id)));

        // Cached: a later change of the stored value or a failing store is not seen.
        store.setReadFailure([](const QString &) { return true; });
        QCOMPARE(test::await(identity.currentId()), id);
        // Handing out the cached id must not use it up.
        QCOMPARE(test::await(identity.currentId()), id);
        QCOMPARE(test::await(identity.currentId()), id);
    }

    // An empty stored text counts as no id and is overwritten; any other text in these rows is
    // returned as it stands.
    void storedIdIsKeptAndEmptyOneReplaced_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("stored id") << "device_1718000000123456_123460" << true;
        QTest::newRow("empty") << "" << false;
    }

    void storedIdIsKeptAndEmptyOneReplaced()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        MemoryPreferencesStore store({{s_key, PrefValue(stored)}});
        test::FakeClock clock(futureMicros(4102445000000001));
        DeviceIdentity identity(store, clock);
        const QString id = test::await(identity.currentId());
        if (kept) {
            QCOMPARE(id, stored);
            // Keeping a stored id must not cause a write, not even of the same value.
            QVERIFY(store.writeLog().isEmpty());
        } else {
            QVERIFY(QRegularExpression(QStringLiteral("^device_\\d+_\\d{6}$")).match(id).hasMatch());
            QCOMPARE(store.value(s_key), std::optional(PrefValue(id)));
        }
        // A second object (a later run) reads the same id.
        DeviceIdentity later(store, clock);
        // The second object starts with an empty cache, so its answer has to come from the store.
        // In the "empty" row this shows that the replacement was really saved.
        QCOMPARE(test::await(later.currentId()), id);
    }

    // Three calls start before the first read has finished. Without a shared creation each would
    // find the store empty, and the callers could end up with different ids.
    void concurrentFirstCallsShareOneId()
    {
        SlowReadStore store;
        test::FakeClock clock(futureMicros(4102445100000000));
        DeviceIdentity identity(store, clock);
        QStringList ids;
        // The lambda captures by reference, so `identity` and `ids` have to outlive the calls. The
        // tasks returned by ask() are dropped: a QCoro task starts at once and runs on without its
        // handle, and its result is seen through `ids`.
        auto ask = [&]() -> QCoro::Task<void> {
            QCoro::Task<QString> call = identity.currentId();
            ids.append(co_await std::move(call));
        };
        ask();
        ask();
        ask();
        // QTRY_COMPARE keeps the event loop turning, which the timer behind the slow read needs in
        // order to fire.
        QTRY_COMPARE(ids.size(), 3);
        QCOMPARE(ids.at(1), ids.at(0));
        QCOMPARE(ids.at(2), ids.at(0));
        // One read and one write for three callers show that the later calls waited for the first
        // instead of repeating its work.
        QCOMPARE(store.reads, 1);
        QCOMPARE(store.inner.writeLog(), QStringList{s_key});
        QCOMPARE(store.inner.value(s_key), std::optional(PrefValue(ids.at(0))));
    }

    // A failed write reaches the caller as StateError, and the id that could not be saved is not
    // cached. The failure is set for one write, so the second call can go through the whole
    // creation again and succeed.
    void storeFailureIsPassedOnAndRetried()
    {
        MemoryPreferencesStore store;
        test::FakeClock clock(futureMicros(4102445200000000));
        DeviceIdentity identity(store, clock);
        store.failNextWrite();
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(identity.currentId()));
        // Confirms that nothing was left in the store, so the next call cannot pass merely by
        // reading an id from the failed attempt.
        QVERIFY(!store.value(s_key).has_value());

        const QString id = test::await(identity.currentId());
        QCOMPARE(store.value(s_key), std::optional(PrefValue(id)));
    }
};

VELLORA_TEST_MAIN_CORE(DeviceIdentityTest)
#include "device_identity_test.moc"
