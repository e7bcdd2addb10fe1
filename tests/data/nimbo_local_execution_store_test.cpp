/*
 * Checks the store that remembers, for each task id, which agent sessions can be resumed; the
 * states of the different tasks share one JSON text under a single preferences key. A save
 * therefore reads the whole text, changes one entry and writes everything back, so saves must run
 * one after another and unreadable text must be copied aside before it is overwritten. The tests
 * look at both the decoded states and the raw stored text.
 */
#include "core/errors.h"
#include "core/json.h"
#include "data/local/nimbo_local_execution_store.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

using namespace vellora;
using namespace Qt::StringLiterals;

namespace {

const QString kKey = NimboLocalExecutionStore::kKey.toString();
const QString kAsidePrefix = kKey + u".unreadable."_s;

// A missing key gives a null string. A value of another type makes std::get throw, which fails the
// test instead of hiding the wrong type.
QString storedText(const MemoryPreferencesStore &preferences, const QString &key)
{
    const auto value = preferences.value(key);
    return value ? std::get<QString>(*value) : QString();
}

// Takes a non-const store because it goes through the asynchronous prefix read; the map holds the
// copies by their full key.
QMap<QString, PrefValue> keptAside(MemoryPreferencesStore &preferences)
{
    return test::await(preferences.getAll(kAsidePrefix));
}

} // namespace

class NimboLocalExecutionStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingStoredMeansAFreshSession()
    {
        MemoryPreferencesStore preferences;
        test::FakeClock clock;
        NimboLocalExecutionStore store(preferences, clock);
        QVERIFY(test::await(store.loadAll()).isEmpty());
        QVERIFY(!test::await(store.loadFor(u"1700"_s)));
        // A blank session id writes nothing at all.
        test::await(store.recordResultSession(u"1700"_s, NimboAgentProvider::codex, u"  "_s));
        QVERIFY(preferences.writeLog().isEmpty());
    }

    void keepsCodexAndCursorSessionsSideBySide()
    {
        MemoryPreferencesStore preferences;
        test::FakeClock clock;
        NimboLocalExecutionStore store(preferences, clock);
        // The spaces around the id are trimmed before saving: " thread-T " is read back as
        // "thread-T".
        test::await(store.recordResultSession(u"1700"_s, NimboAgentProvider::codex, u" thread-T "_s));
        test::await(store.recordResultSession(u"1700"_s, NimboAgentProvider::cursorAgent, u"chat-U"_s));
        test::await(store.recordResultSession(u"1800"_s, NimboAgentProvider::cursorAgent, u"chat-V"_s));

        const auto state = test::await(store.loadFor(u"1700"_s));
        QVERIFY(state);
        QCOMPARE(state->codexThreadId, std::optional(u"thread-T"_s));
        QCOMPARE(state->cursorSessionId, std::optional(u"chat-U"_s));
        // The last recorded provider wins, while the earlier Codex thread stays available through
        // resumeSessionFor.
        QCOMPARE(state->lastAgentProvider, std::optional(NimboAgentProvider::cursorAgent));
        QCOMPARE(state->resumeSessionFor(NimboAgentProvider::codex), std::optional(u"thread-T"_s));
        // Only the keys that are set are stored.
        QCOMPARE(
            storedText(preferences, kKey),
            uR"({"1700":{"cursorSessionId":"chat-U","codexThreadId":"thread-T","lastAgentProvider":"cursorAgent"},)"
            uR"("1800":{"cursorSessionId":"chat-V","lastAgentProvider":"cursorAgent"}})"_s);
        // Task 1800 has only a Cursor session, and a chat id of one provider must not be offered
        // to the other.
        QCOMPARE(test::await(store.loadFor(u"1800"_s))->resumeSessionFor(NimboAgentProvider::codex), std::nullopt);
    }

    void readsStatesLeniently()
    {
        MemoryPreferencesStore preferences(
            {{kKey, uR"({"1":{"codexThreadId":"T","lastAgentProvider":"claude"},"2":{}})"_s}});
        test::FakeClock clock;
        NimboLocalExecutionStore store(preferences, clock);
        const auto states = test::await(store.loadAll());
        QCOMPARE(states.size(), 2);
        QCOMPARE(states.value(u"1"_s).codexThreadId, std::optional(u"T"_s));
        // A provider name that is not recognised becomes "no provider" and the rest of the entry
        // is kept. That counts as readable, so no copy aside is made.
        QCOMPARE(states.value(u"1"_s).lastAgentProvider, std::nullopt);
        QCOMPARE(states.value(u"2"_s), NimboLocalExecutionState{});
        QVERIFY(keptAside(preferences).isEmpty());
    }

    void whatCannotBeReadIsKeptAsideBeforeASave_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("readable");
        QTest::newRow("not JSON") << u"{\"1\":"_s << QStringList{};
        QTest::newRow("a list") << u"[{\"codexThreadId\":\"T\"}]"_s << QStringList{};
        // A number where a text belongs makes the whole entry "1" unreadable, not just that field;
        // entry "2" is unaffected.
        QTest::newRow("one entry of the wrong kind")
            << uR"({"1":{"codexThreadId":5},"2":{"cursorSessionId":"U"}})"_s << QStringList{u"2"_s};
        // An empty object is a valid state with nothing set, which is why "2" is listed as
        // readable.
        QTest::newRow("an entry that is not an object") << uR"({"1":"T","2":{}})"_s << QStringList{u"2"_s};
    }

    void whatCannotBeReadIsKeptAsideBeforeASave()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, readable);
        MemoryPreferencesStore preferences({{kKey, stored}});
        test::FakeClock clock;
        NimboLocalExecutionStore store(preferences, clock);
        QCOMPARE(test::await(store.loadAll()).keys(), readable);

        test::await(store.recordResultSession(u"9"_s, NimboAgentProvider::codex, u"T9"_s));
        const auto aside = keptAside(preferences);
        // Both the load and the save met the same unreadable text, but only one copy may exist,
        // holding the original text in full.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(std::get<QString>(aside.first()), stored);
        QVERIFY(test::await(store.loadFor(u"9"_s)));
        // The readable entries survive the save next to the new one: with "2" readable the store
        // ends with two entries, with none readable it ends with one.
        QCOMPARE(test::await(store.loadAll()).size(), readable.size() + 1);
    }

    void aFailedCopyAsideWritesNothing()
    {
        const QString stored = u"not json"_s;
        MemoryPreferencesStore preferences({{kKey, stored}});
        test::FakeClock clock;
        NimboLocalExecutionStore store(preferences, clock);
        // The first write of the save is the copy aside, so that is the one that fails. The error
        // must stop the save before the main key is replaced, or the only copy of the old text
        // would be lost.
        preferences.failNextWrite();
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.saveFor(u"9"_s, NimboLocalExecutionState{})));
        QCOMPARE(storedText(preferences, kKey), stored);
    }

    void overlappingSavesBothLand()
    {
        MemoryPreferencesStore preferences;
        preferences.setCompletion(MemoryPreferencesStore::Completion::Manual);
        test::FakeClock clock;
        NimboLocalExecutionStore store(preferences, clock);
        // Both start before the first write completes; each must read what the other wrote.
        QCoro::Task<void> codex = store.recordResultSession(u"1"_s, NimboAgentProvider::codex, u"T"_s);
        QCoro::Task<void> cursor = store.recordResultSession(u"1"_s, NimboAgentProvider::cursorAgent, u"U"_s);
        // One pending write, not two, shows that the second save is waiting for the first. Had it
        // already read the text, it would write a state without the Codex thread.
        QTRY_COMPARE(preferences.pendingWriteCount(), 1);
        preferences.completeAllWrites();
        // Completing the first write lets the second save read the updated text and start its own
        // write, which is completed in turn.
        QTRY_COMPARE(preferences.pendingWriteCount(), 1);
        preferences.completeAllWrites();
        // Awaiting both tasks brings any exception from either save into the test.
        test::await(std::move(codex));
        test::await(std::move(cursor));
        preferences.setCompletion(MemoryPreferencesStore::Completion::Immediate);
        const auto state = test::await(store.loadFor(u"1"_s));
        QCOMPARE(state->codexThreadId, std::optional(u"T"_s));
        QCOMPARE(state->cursorSessionId, std::optional(u"U"_s));
    }
};

VELLORA_TEST_MAIN_CORE(NimboLocalExecutionStoreTest)
#include "nimbo_local_execution_store_test.moc"
