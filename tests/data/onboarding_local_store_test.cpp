/*
 * Decides from stored preferences whether the tutorial is still to be shown. Each row puts at most
 * one key into a memory store, asks, and then looks at what the question itself wrote, because a
 * refusal based on older data is recorded as completion. The last case covers explicit completion
 * and a store whose reads and writes fail.
 */
#include "data/local/onboarding_local_store.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/test_main.h"

using namespace vellora;

// Lets a data column carry a PrefValue and QFETCH read it back.
Q_DECLARE_METATYPE(vellora::PrefValue)

class OnboardingLocalStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldShow_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<PrefValue>("value");
        QTest::addColumn<bool>("show");
        // The empty key means that nothing is stored; the value is ignored.
        QTest::newRow("fresh device") << QString() << PrefValue(false) << true;
        QTest::newRow("completed") << "onboarding.completed.v1" << PrefValue(true) << false;
        // The flag counts by its value: a stored false is no completion.
        QTest::newRow("flag false") << "onboarding.completed.v1" << PrefValue(false) << true;
        QTest::newRow("language set") << "settings.language" << PrefValue(QStringLiteral("english")) << false;
        QTest::newRow("lists set") << "settings.todoCategories" << PrefValue(QStringLiteral("[]")) << false;
        QTest::newRow("colour scheme set") << "settings.colorScheme" << PrefValue(QStringLiteral("mist")) << false;
        QTest::newRow("other setting") << "settings.fontScale" << PrefValue(1.2) << true;
        // The blanks around the brackets must not make an empty list look like existing to-dos.
        QTest::newRow("empty to-do list with blanks") << "todos.v1" << PrefValue(QStringLiteral(" [] ")) << true;
        QTest::newRow("blank to-dos") << "todos.v1" << PrefValue(QStringLiteral("  ")) << true;
        QTest::newRow("to-dos") << "todos.v1" << PrefValue(QStringLiteral(R"([{"id":"1"}])")) << false;
    }

    void shouldShow()
    {
        QFETCH(QString, key);
        QFETCH(PrefValue, value);
        QFETCH(bool, show);
        MemoryPreferencesStore prefs;
        if (!key.isEmpty())
            test::await(prefs.set(key, value));
        OnboardingLocalStore store(prefs);
        QCOMPARE(test::await(store.shouldShow()), show);
        // Older data marks the tutorial as done, so the answer stays the same without it.
        if (!show && key != QLatin1StringView("onboarding.completed.v1")) {
            QCOMPARE(prefs.value(QStringLiteral("onboarding.completed.v1")), std::optional(PrefValue(true)));
            test::await(prefs.remove(key));
            QVERIFY(!test::await(store.shouldShow()));
        }
    }

    void markCompletedAndUnavailableStore()
    {
        MemoryPreferencesStore prefs;
        OnboardingLocalStore store(prefs);
        test::await(store.markCompleted());
        QVERIFY(!test::await(store.shouldShow()));

        MemoryPreferencesStore broken;
        OnboardingLocalStore unavailable(broken);
        // Every read fails from here on. The answer is then no, although a readable empty store
        // answers yes.
        broken.setReadFailure([](const QString &) { return true; });
        QVERIFY(!test::await(unavailable.shouldShow()));
        broken.failNextWrite();
        // Must return normally although the write fails; the empty map below shows that nothing
        // was stored.
        test::await(unavailable.markCompleted());
        QVERIFY(broken.values().isEmpty());
    }
};

VELLORA_TEST_MAIN_CORE(OnboardingLocalStoreTest)
#include "onboarding_local_store_test.moc"
