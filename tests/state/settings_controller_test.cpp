/*
 * Drives a SettingsController against a seeded test store and a fake clock, then compares its
 * getters, its signals, the ordered log of written keys and sometimes the stored values with what
 * is expected. Loading is asynchronous, so a test either waits for the load itself or gets a
 * controller that has already loaded; a setter called earlier changes memory without writing. The
 * same rules are checked from two sides: what the load makes of a raw stored value, and what a
 * setter or an import makes of a given one. The two sides differ in places, for example on names
 * that are too long.
 */
#include "application/state/settings_keys.h"
#include "core/list_icons.h"
#include "state/settings_test_support.h"
#include "support/test_main.h"

#include <functional>

using namespace vellora;
using test::SettingsTestStore;
using test::StoreKind;

using SettingsAction = std::function<void(SettingsController &)>;
// Table columns carry their values through Qt's meta-type system, so a type used with addColumn
// and QFETCH has to be declared to it. The macro must stand outside any namespace, hence the fully
// qualified names below.
Q_DECLARE_METATYPE(SettingsAction)
Q_DECLARE_METATYPE(vellora::test::StoreKind)
Q_DECLARE_METATYPE(vellora::PrefValue)

namespace {

// The key constants are Latin-1 views, while the seed maps, the write log and the value lookup
// work with QString, so keys pass through here.
QString key(QLatin1StringView name)
{
    return QString(name);
}

// All four colours differ from the initial seeds, so a comparison can tell an applied palette from
// one that was left alone.
const AppPaletteSeeds kImportedSeeds{0xFF101010, 0xFFEEEEEE, 0xFF3366CC, 0xFFCC6633};

// Every plain setting with a value other than its initial one.
QHash<QString, PrefValue> populatedSettings()
{
    using namespace SettingsKeys;
    // Some texts carry blanks on purpose: the font family, the nimbo name and the pinned list id
    // load trimmed, while the split selection keeps its blanks. The second category has no id, so
    // that the load has to make one. A language of "en" gives the same language as an empty store,
    // but counts as chosen.
    return {
        {key(language), QStringLiteral("en")},
        {key(colorScheme), QStringLiteral("night")},
        {key(customPalette), json::toCompactText(kImportedSeeds.toJson())},
        {key(reduceMotion), true},
        {key(fontFamilyId), QStringLiteral("serif")},
        {key(customFontFamily), QStringLiteral("  Songti  ")},
        {key(fontScale), 1.25},
        {key(ambientSound), true},
        {key(companionOverlay), false},
        {key(notifications), true},
        {key(nimboResultNotifications), false},
        {key(nimboUsagePreference), QStringLiteral("delegate")},
        {key(workerSetupPromptAnswered), true},
        {key(nimboDispatchGuideAnswered), true},
        {key(hideNimboIntroTips), true},
        {key(skipTodoDeleteConfirm), true},
        {key(expandTodoSubtasks), true},
        {key(hideNimboWorkerSetupHint), true},
        {key(nimboMutteringsEnabled), false},
        {key(nimboName), QStringLiteral("  小云朵  ")},
        {key(autoMinimize), true},
        {key(syncIntervalMinutes), qint64(0)},
        {key(autoColdArchiveEnabled), false},
        {key(recentlyUpdatedWindowMinutes), qint64(1440)},
        {key(homeListsLayoutMode), QStringLiteral("grid")},
        {key(homeListsGridSize), QStringLiteral("large")},
        {key(pinnedListId), QStringLiteral("  smart_list:today ")},
        {key(pinnedListWidgetGuideSeen), true},
        {key(splitSelectedListId), QStringLiteral(" list:x ")},
        {key(todoCategories), QStringLiteral(R"([{"id":"a","name":"Work","icon":"work"},{"name":" Home "}])")},
        {key(profileAvatarId), ProfileAvatarId::all().at(3)},
    };
}

// Shared rows for the tests that run once per store kind. The column name has to match the
// variable in their QFETCH(StoreKind, kind), because the lookup goes by that text.
void addStoreKinds()
{
    QTest::addColumn<StoreKind>("kind");
    QTest::newRow("memory") << StoreKind::memory;
    QTest::newRow("sqlite") << StoreKind::sqlite;
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the rows
// for the slot of the same name. The class has no fields: each test builds its own clock,
// controller and, where it needs one, store, so tests can run alone or in any order.
class SettingsControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyStoreGivesEveryDefault_data() { addStoreKinds(); }
    // Builds the controller directly instead of through loadedController, so that the state before
    // the load can be checked and the spy is connected in time.
    void emptyStoreGivesEveryDefault()
    {
        QFETCH(StoreKind, kind);
        SettingsTestStore store(kind);
        test::FakeClock clock;
        SettingsController settings(store.store(), clock);
        QSignalSpy changed(&settings, &SettingsController::changed);
        // Construction does not finish the load; that happens later, while waitUntilLoaded runs.
        QVERIFY(!settings.isLoaded());
        test::waitUntilLoaded(settings);
        // A lower bound, since the load promises at least one notification but no exact number.
        QVERIFY(changed.count() >= 1);

        // The international region's language, not chosen.
        QCOMPARE(settings.language(), AppLanguage::english);
        QVERIFY(!settings.languageChosen());
        QCOMPARE(settings.accountRegion(), AccountRegion::international);
        QCOMPARE(settings.colorSchemeId(), AppColorSchemeId::douban);
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping and would split the macro arguments at the inner commas.
        QCOMPARE(settings.customPalette(), (AppPaletteSeeds{0xFFF7F8F5, 0xFF1B1F1C, 0xFF1F5C45, 0xFF123B2B}));
        QVERIFY(!settings.hasCustomPalette());
        QVERIFY(!settings.reduceMotion());
        QCOMPARE(settings.fontFamilyId(), AppFontFamilyId::system);
        QCOMPARE(settings.customFontFamily(), QString());
        QCOMPARE(settings.fontScale(), 1.0);
        QVERIFY(!settings.ambientSound());
        QVERIFY(settings.showsCompanionOverlay());
        QVERIFY(!settings.notificationsEnabled());
        QVERIFY(settings.nimboResultNotifications());
        // No stored preference is a state of its own, nullopt, rather than one of the enum values.
        QCOMPARE(settings.nimboUsagePreference(), std::nullopt);
        QVERIFY(!settings.workerSetupPromptAnswered());
        QVERIFY(!settings.nimboDispatchGuideAnswered());
        QVERIFY(!settings.hideNimboIntroTips());
        QVERIFY(!settings.skipTodoDeleteConfirm());
        QVERIFY(!settings.expandTodoSubtasks());
        QVERIFY(!settings.hideNimboWorkerSetupHint());
        QVERIFY(settings.nimboMutteringsEnabled());
        QCOMPARE(settings.nimboName(), QString());
        QVERIFY(!settings.autoMinimizeOnFocusStart());
        // The default of 5 applies to a missing key; a stored 0 is a valid value and is not
        // replaced by it.
        QCOMPARE(settings.syncIntervalMinutes(), qint64(5));
        QVERIFY(settings.autoColdArchiveEnabled());
        QCOMPARE(settings.recentlyUpdatedWindowMinutes(), 120);
        QCOMPARE(settings.homeListsLayoutMode(), HomeListsLayoutMode::list);
        QCOMPARE(settings.homeListsGridSize(), HomeListsGridSize::medium);
        QCOMPARE(settings.pinnedListId(), std::nullopt);
        QVERIFY(!settings.pinnedListWidgetGuideSeen());
        QCOMPARE(settings.splitSelectedListId(), std::nullopt);
        QVERIFY(settings.categories().isEmpty());
        // The same id is the fallback for an avatar that is not known.
        QCOMPARE(settings.profileAvatarId(), QStringLiteral("brand"));
        QCOMPARE(settings.lastError(), std::nullopt);
        QVERIFY(settings.nimboWorkers().isEmpty());
        // Test mode skips the sign-in check.
        QVERIFY(settings.syncStatusReady());
        // Loading writes nothing.
        QCOMPARE(store.writes(), QStringList());
    }

    void populatedStoreGivesEveryValue_data() { addStoreKinds(); }
    // Seeds values that differ from the initial ones, so a key that the load skips or mixes up
    // with another shows as a wrong getter.
    void populatedStoreGivesEveryValue()
    {
        QFETCH(StoreKind, kind);
        SettingsTestStore store(kind, populatedSettings());
        test::FakeClock clock;
        const auto settings = test::loadedController(store.store(), clock);

        QCOMPARE(settings->language(), AppLanguage::english);
        QVERIFY(settings->languageChosen());
        QCOMPARE(settings->colorSchemeId(), AppColorSchemeId::night);
        QCOMPARE(settings->customPalette(), kImportedSeeds);
        QVERIFY(settings->hasCustomPalette());
        QVERIFY(settings->reduceMotion());
        QCOMPARE(settings->fontFamilyId(), AppFontFamilyId::serif);
        // Stored with two blanks on each side; the load trims it.
        QCOMPARE(settings->customFontFamily(), QStringLiteral("Songti"));
        QCOMPARE(settings->fontScale(), 1.25);
        QVERIFY(settings->ambientSound());
        QVERIFY(!settings->showsCompanionOverlay());
        QVERIFY(settings->notificationsEnabled());
        QVERIFY(!settings->nimboResultNotifications());
        QCOMPARE(settings->nimboUsagePreference(), NimboUsagePreference::delegate);
        QVERIFY(settings->workerSetupPromptAnswered());
        QVERIFY(settings->nimboDispatchGuideAnswered());
        QVERIFY(settings->hideNimboIntroTips());
        QVERIFY(settings->skipTodoDeleteConfirm());
        QVERIFY(settings->expandTodoSubtasks());
        QVERIFY(settings->hideNimboWorkerSetupHint());
        QVERIFY(!settings->nimboMutteringsEnabled());
        QCOMPARE(settings->nimboName(), QStringLiteral("小云朵"));
        QVERIFY(settings->autoMinimizeOnFocusStart());
        // A stored 0 stays 0 (no periodic sync).
        QCOMPARE(settings->syncIntervalMinutes(), qint64(0));
        QVERIFY(!settings->autoColdArchiveEnabled());
        QCOMPARE(settings->recentlyUpdatedWindowMinutes(), 1440);
        QCOMPARE(settings->homeListsLayoutMode(), HomeListsLayoutMode::grid);
        QCOMPARE(settings->homeListsGridSize(), HomeListsGridSize::large);
        // Trimmed on load, from "  smart_list:today " to the bare id.
        QCOMPARE(settings->pinnedListId(), std::optional(QStringLiteral("smart_list:today")));
        QVERIFY(settings->pinnedListWidgetGuideSeen());
        // Unlike the pinned list id, this one comes back exactly as stored, blanks included.
        QCOMPARE(settings->splitSelectedListId(), std::optional(QStringLiteral(" list:x ")));
        QCOMPARE(settings->profileAvatarId(), ProfileAvatarId::all().at(3));
        // Read as stored, in order; the id of a list without one comes from its trimmed name.
        QCOMPARE(settings->categories().size(), 2);
        QCOMPARE(settings->categories().at(0).id, QStringLiteral("a"));
        QCOMPARE(settings->categories().at(0).iconId, QStringLiteral("work"));
        QCOMPARE(settings->categories().at(1).id, QStringLiteral("legacy_Home"));
        // Trimming serves the made-up id alone: " Home " gives "legacy_Home", while the name keeps
        // its blanks.
        QCOMPARE(settings->categories().at(1).name, QStringLiteral(" Home "));
        // Values normalised by the load are not written back, so the store still holds the font
        // family with its blanks.
        QCOMPARE(store.writes(), QStringList());
    }

    void settersSurviveARestart_data() { addStoreKinds(); }
    // Sets values through one controller, destroys it, reopens the store and reads them through a
    // second one. The two controllers share just the store and the clock, so a value seen at the
    // end must have been written.
    void settersSurviveARestart()
    {
        QFETCH(StoreKind, kind);
        SettingsTestStore store(kind);
        test::FakeClock clock;
        {
            // The inner block ends the life of this controller before the store is reopened.
            const auto settings = test::loadedController(store.store(), clock);
            settings->setLanguage(AppLanguage::simplifiedChinese);
            // Also switches the scheme to custom, which is why there is no separate scheme call
            // and the reload still expects custom.
            settings->applyCustomPalette(kImportedSeeds);
            settings->setReduceMotion(true);
            // Causes two writes in a chain, the name and then the family choice. The wait below
            // makes sure the second one has been issued before the controller goes away at the end
            // of the block.
            settings->setCustomFontFamily(QStringLiteral(" Kaiti "));
            // The family choice follows once the name is written.
            QTRY_VERIFY(store.writes().contains(key(SettingsKeys::fontFamilyId)));
            settings->setFontScale(1.4);
            settings->setAmbientSound(true);
            settings->setShowsCompanionOverlay(false);
            settings->setNotificationsEnabled(true);
            settings->setNimboResultNotifications(false);
            settings->setNimboUsagePreference(NimboUsagePreference::record);
            settings->setWorkerSetupPromptAnswered();
            settings->setNimboDispatchGuideAnswered();
            settings->setHideNimboIntroTips();
            settings->setSkipTodoDeleteConfirm();
            settings->setExpandTodoSubtasks(true);
            settings->setHideNimboWorkerSetupHint();
            settings->setNimboMutteringsEnabled(false);
            // The result tells whether the name was accepted; a name over the length limit would
            // give false.
            QVERIFY(settings->setNimboName(QStringLiteral("Nim")));
            settings->setAutoMinimizeOnFocusStart(true);
            settings->setSyncIntervalMinutes(15);
            settings->setAutoColdArchiveEnabled(false);
            // 400 is not an allowed window. It snaps to 360, which is 40 away, and the reload
            // below expects 360.
            settings->setRecentlyUpdatedWindowMinutes(400);
            settings->setHomeListsLayoutMode(HomeListsLayoutMode::grid);
            settings->setHomeListsGridSize(HomeListsGridSize::small);
            settings->setSplitSelectedListId(QStringLiteral("smart_list:nimbo"));
            settings->setProfileAvatarId(ProfileAvatarId::all().at(5));
        }
        // The expectations are the same for both kinds, so reopening must keep the contents of the
        // memory store as well.
        store.reopen();
        const auto settings = test::loadedController(store.store(), clock);
        QCOMPARE(settings->language(), AppLanguage::simplifiedChinese);
        QVERIFY(settings->languageChosen());
        QCOMPARE(settings->colorSchemeId(), AppColorSchemeId::custom);
        QCOMPARE(settings->customPalette(), kImportedSeeds);
        QVERIFY(settings->reduceMotion());
        QCOMPARE(settings->fontFamilyId(), AppFontFamilyId::custom);
        QCOMPARE(settings->customFontFamily(), QStringLiteral("Kaiti"));
        QCOMPARE(settings->fontScale(), 1.4);
        QVERIFY(settings->ambientSound());
        QVERIFY(!settings->showsCompanionOverlay());
        QVERIFY(settings->notificationsEnabled());
        QVERIFY(!settings->nimboResultNotifications());
        QCOMPARE(settings->nimboUsagePreference(), NimboUsagePreference::record);
        QVERIFY(settings->workerSetupPromptAnswered());
        QVERIFY(settings->nimboDispatchGuideAnswered());
        QVERIFY(settings->hideNimboIntroTips());
        QVERIFY(settings->skipTodoDeleteConfirm());
        QVERIFY(settings->expandTodoSubtasks());
        QVERIFY(settings->hideNimboWorkerSetupHint());
        QVERIFY(!settings->nimboMutteringsEnabled());
        QCOMPARE(settings->nimboName(), QStringLiteral("Nim"));
        QVERIFY(settings->autoMinimizeOnFocusStart());
        QCOMPARE(settings->syncIntervalMinutes(), qint64(15));
        QVERIFY(!settings->autoColdArchiveEnabled());
        // The setter was given 400 and stored the snapped value.
        QCOMPARE(settings->recentlyUpdatedWindowMinutes(), 360);
        QCOMPARE(settings->homeListsLayoutMode(), HomeListsLayoutMode::grid);
        QCOMPARE(settings->homeListsGridSize(), HomeListsGridSize::small);
        QCOMPARE(settings->splitSelectedListId(), std::optional(QStringLiteral("smart_list:nimbo")));
        QCOMPARE(settings->profileAvatarId(), ProfileAvatarId::all().at(5));
    }

    // Each row seeds one key with a raw value and names the expected outcome as text, because the
    // getters under test return different types.
    void storedTextsOutsideTheVocabularyFallBack_data()
    {
        QTest::addColumn<QString>("storageKey");
        QTest::addColumn<PrefValue>("stored");
        QTest::addColumn<QString>("expected");

        using namespace SettingsKeys;
        // Matching is case-sensitive: "Night" is not "night", so the default scheme applies.
        QTest::newRow("scheme in other case") << key(colorScheme) << PrefValue(QStringLiteral("Night")) << "douban";
        QTest::newRow("scheme unknown") << key(colorScheme) << PrefValue(QStringLiteral("sepia")) << "douban";
        QTest::newRow("scheme custom") << key(colorScheme) << PrefValue(QStringLiteral("custom")) << "custom";
        // An integer under a key that holds text is treated like an unknown text, not as an index
        // into the schemes.
        QTest::newRow("scheme of another kind") << key(colorScheme) << PrefValue(qint64(3)) << "douban";
        QTest::newRow("font unknown") << key(fontFamilyId) << PrefValue(QStringLiteral("comic")) << "system";
        // The load accepts the custom choice without a family name, although the setter refuses it
        // in that state.
        QTest::newRow("font custom without a name")
            << key(fontFamilyId) << PrefValue(QStringLiteral("custom")) << "custom";
        QTest::newRow("layout in other case")
            << key(homeListsLayoutMode) << PrefValue(QStringLiteral("Grid")) << "list";
        QTest::newRow("grid size unknown") << key(homeListsGridSize) << PrefValue(QStringLiteral("huge")) << "medium";
        QTest::newRow("avatar unknown") << key(profileAvatarId) << PrefValue(QStringLiteral("dragon")) << "brand";
        // Blanks are trimmed for this key, but case still counts: " delegate " is accepted and
        // "Record" in the next row is not.
        QTest::newRow("usage with blanks")
            << key(nimboUsagePreference) << PrefValue(QStringLiteral(" delegate ")) << "delegate";
        QTest::newRow("usage in other case")
            << key(nimboUsagePreference) << PrefValue(QStringLiteral("Record")) << "none";
        QTest::newRow("usage empty") << key(nimboUsagePreference) << PrefValue(QString()) << "none";
        // A non-empty text that is not known falls back to English but still counts as a chosen
        // language.
        QTest::newRow("language unknown") << key(language) << PrefValue(QStringLiteral("zh-Hant")) << "english chosen";
        QTest::newRow("language in other case") << key(language) << PrefValue(QStringLiteral("EN")) << "english chosen";
        QTest::newRow("language zh-Hans")
            << key(language) << PrefValue(QStringLiteral("zh-Hans")) << "simplifiedChinese chosen";
        // An empty text is handled like a missing key: the default language, not chosen.
        QTest::newRow("language empty") << key(language) << PrefValue(QString()) << "english";
    }

    // Loads a store holding a single key and turns the matching getter into text for the
    // comparison.
    void storedTextsOutsideTheVocabularyFallBack()
    {
        QFETCH(QString, storageKey);
        QFETCH(PrefValue, stored);
        QFETCH(QString, expected);
        SettingsTestStore store(StoreKind::memory, {{storageKey, stored}});
        test::FakeClock clock;
        const auto settings = test::loadedController(store.store(), clock);

        QString actual;
        // Picks the getter by key. The last branch takes whatever is left as the language, so a
        // row for a new key needs its own branch, or it would be compared with the language text.
        if (storageKey == SettingsKeys::colorScheme)
            actual = appColorSchemeIdName(settings->colorSchemeId());
        else if (storageKey == SettingsKeys::fontFamilyId)
            actual = appFontFamilyIdName(settings->fontFamilyId());
        else if (storageKey == SettingsKeys::homeListsLayoutMode)
            actual = enumName(settings->homeListsLayoutMode());
        else if (storageKey == SettingsKeys::homeListsGridSize)
            actual = enumName(settings->homeListsGridSize());
        else if (storageKey == SettingsKeys::profileAvatarId)
            actual = settings->profileAvatarId();
        else if (storageKey == SettingsKeys::nimboUsagePreference)
            actual = settings->nimboUsagePreference() ? enumName(*settings->nimboUsagePreference()) : "none";
        else
            actual = enumName(settings->language()) + (settings->languageChosen() ? " chosen" : "");
        QCOMPARE(actual, expected);
    }

    // The nearest allowed value wins and a tie goes to the smaller one. 100 is 20 from 120 and 40
    // from 60, so it gives 120; 90 is 30 from both, so it gives 60. Values beyond either end give
    // 30 or 10080.
    void recentlyUpdatedWindowSnapsToAnAllowedValue_data()
    {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<int>("expected");
        QTest::newRow("90 ties to 60") << qint64(90) << 60;
        QTest::newRow("100") << qint64(100) << 120;
        QTest::newRow("45 ties to 30") << qint64(45) << 30;
        QTest::newRow("4000") << qint64(4000) << 4320;
        QTest::newRow("20000") << qint64(20000) << 10080;
        QTest::newRow("0") << qint64(0) << 30;
        QTest::newRow("negative") << qint64(-5) << 30;
        // The smallest qint64 minus 30 does not fit in a qint64, so the rule cannot rest on a
        // plain difference. Both extremes still have to land on the nearest end.
        QTest::newRow("far negative") << std::numeric_limits<qint64>::min() << 30;
        QTest::newRow("far positive") << std::numeric_limits<qint64>::max() << 10080;
        // An allowed value must map to itself; otherwise a stored window would move on a later
        // load.
        for (const int allowed : kRecentlyUpdatedWindowMinutes)
            QTest::addRow("allowed %d", allowed) << qint64(allowed) << allowed;
    }

    // Checks the rule twice, first as a plain function and then through a load, so the two cannot
    // drift apart.
    void recentlyUpdatedWindowSnapsToAnAllowedValue()
    {
        QFETCH(qint64, minutes);
        QFETCH(int, expected);
        QCOMPARE(normalizeRecentlyUpdatedWindowMinutes(minutes), expected);
        // The load applies the same rule to the stored value.
        SettingsTestStore store(StoreKind::memory, {{key(SettingsKeys::recentlyUpdatedWindowMinutes), minutes}});
        test::FakeClock clock;
        QCOMPARE(test::loadedController(store.store(), clock)->recentlyUpdatedWindowMinutes(), expected);
    }

    // The scale is kept between 0.8 and 1.6 and rounded to a step: 2.0 gives 1.6, 0.5 gives 0.8
    // and 0.83 gives 0.85. A text is not parsed as a number, so "1.5" gives the default 1.0.
    void storedTextScaleIsNormalised_data()
    {
        // An empty optional stands for a key that is not in the store at all, which differs from a
        // stored value of the wrong kind.
        QTest::addColumn<std::optional<PrefValue>>("stored");
        QTest::addColumn<double>("expected");
        QTest::newRow("2.0") << std::optional<PrefValue>(2.0) << 1.6;
        QTest::newRow("0.5") << std::optional<PrefValue>(0.5) << 0.8;
        QTest::newRow("0.83") << std::optional<PrefValue>(0.83) << 0.85;
        QTest::newRow("an integer") << std::optional<PrefValue>(qint64(1)) << 1.0;
        QTest::newRow("text") << std::optional<PrefValue>(QStringLiteral("1.5")) << 1.0;
        QTest::newRow("absent") << std::optional<PrefValue>() << 1.0;
    }

    void storedTextScaleIsNormalised()
    {
        QFETCH(std::optional<PrefValue>, stored);
        QFETCH(double, expected);
        QHash<QString, PrefValue> initial;
        // Leaves the map empty for the absent row instead of inserting a placeholder value.
        if (stored)
            initial.insert(key(SettingsKeys::fontScale), *stored);
        SettingsTestStore store(StoreKind::memory, initial);
        test::FakeClock clock;
        // QCOMPARE compares doubles with a small relative tolerance, so a rounded 0.85 need not
        // match the literal bit for bit.
        QCOMPARE(test::loadedController(store.store(), clock)->fontScale(), expected);
    }

    // The load shortens a name that is too long, whereas the setter refuses it. After trimming,
    // the text has 11 letters plus an emoji of two UTF-16 units, 13 in all, so one unit is over
    // the limit and the whole emoji goes.
    void storedNimboNameIsTrimmedAndCut()
    {
        // The cut at 12 units would split the emoji, so it stops before it.
        SettingsTestStore store(StoreKind::memory,
                                {{key(SettingsKeys::nimboName), QStringLiteral(" abcdefghijk\U0001F600 ")}});
        test::FakeClock clock;
        QCOMPARE(test::loadedController(store.store(), clock)->nimboName(), QStringLiteral("abcdefghijk"));
    }

    // Each row holds an action that is run twice on a freshly loaded, empty store, with the writes
    // and notifications expected from each run. The second run shows whether a setter compares
    // with the current value before it acts.
    void writesAndNotifications_data()
    {
        QTest::addColumn<SettingsAction>("action");
        // Compared as a list, so the order of the keys counts as well as their number.
        QTest::addColumn<QStringList>("firstWrites");
        QTest::addColumn<int>("firstNotifications");
        // The same call once more.
        QTest::addColumn<QStringList>("againWrites");
        QTest::addColumn<int>("againNotifications");

        using namespace SettingsKeys;
        // Builds a row for a setter that does not compare: both runs write the one key and notify
        // once. The actions capture nothing, so they can be stored here and applied later to a
        // controller that does not exist yet.
        const auto always = [](const char *name, SettingsAction action, QLatin1StringView written) {
            const QStringList writes{key(written)};
            QTest::newRow(name) << action << writes << 1 << writes << 1;
        };
        // Always: written and notified even when the value is the current one.
        always(
            "language", [](SettingsController &s) { s.setLanguage(AppLanguage::english); }, language);
        // False is the current value, so even the first run changes nothing and is still written.
        always(
            "reduce motion", [](SettingsController &s) { s.setReduceMotion(false); }, reduceMotion);
        always(
            "ambient sound", [](SettingsController &s) { s.setAmbientSound(false); }, ambientSound);
        always(
            "companion", [](SettingsController &s) { s.setShowsCompanionOverlay(true); }, companionOverlay);
        always(
            "notifications", [](SettingsController &s) { s.setNotificationsEnabled(false); }, notifications);
        always(
            "auto minimise", [](SettingsController &s) { s.setAutoMinimizeOnFocusStart(false); }, autoMinimize);
        always(
            "expand subtasks", [](SettingsController &s) { s.setExpandTodoSubtasks(false); }, expandTodoSubtasks);
        always(
            "mutterings", [](SettingsController &s) { s.setNimboMutteringsEnabled(true); }, nimboMutteringsEnabled);
        always(
            "result notifications", [](SettingsController &s) { s.setNimboResultNotifications(true); },
            nimboResultNotifications);
        // This setter and the next four take no value and set the flag to true, so the first run
        // is a real change and the second a repeat. Both are written.
        always(
            "skip delete confirm", [](SettingsController &s) { s.setSkipTodoDeleteConfirm(); }, skipTodoDeleteConfirm);
        always(
            "hide setup hint", [](SettingsController &s) { s.setHideNimboWorkerSetupHint(); },
            hideNimboWorkerSetupHint);
        always(
            "prompt answered", [](SettingsController &s) { s.setWorkerSetupPromptAnswered(); },
            workerSetupPromptAnswered);
        always(
            "guide answered", [](SettingsController &s) { s.setNimboDispatchGuideAnswered(); },
            nimboDispatchGuideAnswered);
        always(
            "hide intro tips", [](SettingsController &s) { s.setHideNimboIntroTips(); }, hideNimboIntroTips);
        always(
            "sync interval", [](SettingsController &s) { s.setSyncIntervalMinutes(5); }, syncIntervalMinutes);
        always(
            "cold archive", [](SettingsController &s) { s.setAutoColdArchiveEnabled(true); }, autoColdArchiveEnabled);
        // Clearing the preference is a write under the same key, even when none was set.
        always(
            "usage preference", [](SettingsController &s) { s.setNimboUsagePreference(std::nullopt); },
            nimboUsagePreference);

        // On change: once, then nothing.
        const auto onChange = [](const char *name, SettingsAction action, QStringList writes) {
            // The second run finds the value already current, so it expects an empty write log and
            // no signal.
            QTest::newRow(name) << action << writes << 1 << QStringList() << 0;
        };
        onChange("scheme", [](SettingsController &s) { s.setColorSchemeId(AppColorSchemeId::night); },
                 {key(colorScheme)});
        // Two keys are written, the scheme first, but listeners are notified once for the pair.
        onChange("custom palette", [](SettingsController &s) { s.applyCustomPalette(kImportedSeeds); },
                 {key(colorScheme), key(customPalette)});
        onChange("font family", [](SettingsController &s) { s.setFontFamilyId(AppFontFamilyId::serif); },
                 {key(fontFamilyId)});
        // The second key is written after the first write has completed. The test body checks
        // without waiting, so this row relies on the memory store completing writes at once, as it
        // does until it is switched to manual.
        onChange("custom font family", [](SettingsController &s) { s.setCustomFontFamily(QStringLiteral("Songti")); },
                 {key(customFontFamily), key(fontFamilyId)});
        onChange("font scale", [](SettingsController &s) { s.setFontScale(1.3); }, {key(fontScale)});
        // 90 snaps to 60, which differs from the default 120 and is written. The second run snaps
        // to 60 again and finds it current.
        onChange("recent window", [](SettingsController &s) { s.setRecentlyUpdatedWindowMinutes(90); },
                 {key(recentlyUpdatedWindowMinutes)});
        onChange("layout", [](SettingsController &s) { s.setHomeListsLayoutMode(HomeListsLayoutMode::grid); },
                 {key(homeListsLayoutMode)});
        onChange("grid size", [](SettingsController &s) { s.setHomeListsGridSize(HomeListsGridSize::small); },
                 {key(homeListsGridSize)});
        onChange("split selection", [](SettingsController &s) { s.setSplitSelectedListId(QStringLiteral("a")); },
                 {key(splitSelectedListId)});
        onChange("avatar", [](SettingsController &s) { s.setProfileAvatarId(ProfileAvatarId::all().at(2)); },
                 {key(profileAvatarId)});
        onChange("nimbo name", [](SettingsController &s) { s.setNimboName(QStringLiteral("Nim")); }, {key(nimboName)});

        // On change, with the current value from the start.
        const auto unchanged = [](const char *name, SettingsAction action) {
            // For calls that end up at the value held after an empty load, or that are refused, so
            // neither run has any effect.
            QTest::newRow(name) << action << QStringList() << 0 << QStringList() << 0;
        };
        unchanged("current scheme", [](SettingsController &s) { s.setColorSchemeId(AppColorSchemeId::douban); });
        unchanged("current font scale", [](SettingsController &s) { s.setFontScale(1.0); });
        unchanged("font scale reset", [](SettingsController &s) { s.resetFontScale(); });
        // The comparison comes after the rounding: 1.01 becomes 1.0, which is the current scale.
        unchanged("font scale snapping to the current", [](SettingsController &s) { s.setFontScale(1.01); });
        unchanged("current recent window", [](SettingsController &s) { s.setRecentlyUpdatedWindowMinutes(120); });
        // An unknown id is first replaced by "brand", and that is already the current avatar.
        unchanged("unknown avatar is brand", [](SettingsController &s) { s.setProfileAvatarId(QStringLiteral("x")); });
        // The custom family needs a name. Without one the call is dropped, so the system family
        // stays.
        unchanged("custom font without a name",
                  [](SettingsController &s) { s.setFontFamilyId(AppFontFamilyId::custom); });
        // Nothing is left after trimming, so this neither stores a name nor switches to the custom
        // family.
        unchanged("blank custom font", [](SettingsController &s) { s.setCustomFontFamily(QStringLiteral("  ")); });
        // Trims to an empty name, which is the current one.
        unchanged("current nimbo name", [](SettingsController &s) { s.setNimboName(QStringLiteral("  ")); });
    }

    // Runs the action of the row twice on the same controller and checks each run by itself.
    void writesAndNotifications()
    {
        QFETCH(SettingsAction, action);
        SettingsTestStore store(StoreKind::memory);
        test::FakeClock clock;
        const auto settings = test::loadedController(store.store(), clock);
        // Connected after the load, so notifications from loading are not counted.
        QSignalSpy changed(settings.get(), &SettingsController::changed);

        action(*settings);
        QTEST(store.writes(), "firstWrites");
        // QTEST needs the value to have the type of the column, which is int, hence the conversion
        // of the count.
        QTEST(int(changed.count()), "firstNotifications");

        // Both logs are emptied so that the second check sees the repeated call alone.
        store.clearWrites();
        changed.clear();
        action(*settings);
        QTEST(store.writes(), "againWrites");
        QTEST(int(changed.count()), "againNotifications");
    }

    // Shows that a setter updates memory at once and that one write does not hold up the next.
    void writesWaitForNothing()
    {
        SettingsTestStore store(StoreKind::memory);
        test::FakeClock clock;
        const auto settings = test::loadedController(store.store(), clock);
        // Switched after the load. From here on, a write stays pending until the test completes
        // it.
        store.memory()->setCompletion(MemoryPreferencesStore::Completion::Manual);

        settings->setReduceMotion(true);
        settings->setColorSchemeId(AppColorSchemeId::mint);
        // Memory holds the new values while both writes are still pending.
        QVERIFY(settings->reduceMotion());
        QCOMPARE(settings->colorSchemeId(), AppColorSchemeId::mint);
        // Both writes are already with the store, so the second was issued without waiting for the
        // first.
        QCOMPARE(store.memory()->pendingWriteCount(), 2);
        // Lets the pending writes finish before the controller and the store go out of scope.
        store.memory()->completeAllWrites();
    }

    // The order matters because a stored custom choice without a name loads as custom with no
    // family to show. Writing the name first means that an interruption between the two writes
    // leaves the old choice in place.
    void customFontFamilyIsStoredBeforeTheChoice()
    {
        SettingsTestStore store(StoreKind::memory);
        test::FakeClock clock;
        const auto settings = test::loadedController(store.store(), clock);
        store.memory()->setCompletion(MemoryPreferencesStore::Completion::Manual);

        settings->setCustomFontFamily(QStringLiteral(" Songti "));
        // Memory changes at once and in full; just the second write is held back.
        QCOMPARE(settings->fontFamilyId(), AppFontFamilyId::custom);
        QCOMPARE(settings->customFontFamily(), QStringLiteral("Songti"));
        // The choice is written only once the name is durable.
        QCOMPARE(store.writes(), QStringList{key(SettingsKeys::customFontFamily)});
        // Completes the name write, which lets the controller issue the write of the choice.
        store.memory()->completeWrite();
        // Polls while events are processed, because the follow-up need not run inside
        // completeWrite.
        QTRY_COMPARE(store.writes(),
                     QStringList({key(SettingsKeys::customFontFamily), key(SettingsKeys::fontFamilyId)}));
        // The choice is a manual write too, so it has to be completed before its stored value is
        // read.
        store.memory()->completeAllWrites();
        QCOMPARE(store.memory()->value(key(SettingsKeys::fontFamilyId)),
                 std::optional(PrefValue(QStringLiteral("custom"))));
    }

    // Choosing the custom scheme before any seeds were set adopts the initial seeds as if the user
    // had picked them, and stores them.
    void customSchemeWithoutSeedsAppliesTheInitialOnes()
    {
        SettingsTestStore store(StoreKind::memory);
        test::FakeClock clock;
        const auto settings = test::loadedController(store.store(), clock);
        // Taken before the switch, to compare with the seeds that are adopted.
        const AppPaletteSeeds initial = settings->customPalette();
        // The editor starts from the current scheme while no seeds were ever set.
        QCOMPARE(settings->initialSeedsForCustomEditor(),
                 AppPaletteSeeds::fromPalette(AppPalette::forId(AppColorSchemeId::douban)));

        settings->setColorSchemeId(AppColorSchemeId::custom);
        QCOMPARE(settings->colorSchemeId(), AppColorSchemeId::custom);
        QVERIFY(settings->hasCustomPalette());
        QCOMPARE(settings->customPalette(), initial);
        // The seeds are written along with the scheme, so a restart finds both.
        QCOMPARE(store.writes(), QStringList({key(SettingsKeys::colorScheme), key(SettingsKeys::customPalette)}));
        QCOMPARE(store.memory()->value(key(SettingsKeys::customPalette)),
                 std::optional(PrefValue(json::toCompactText(initial.toJson()))));
        // Seeds now exist, so the editor starts from them and no longer from the palette of the
        // previous scheme.
        QCOMPARE(settings->initialSeedsForCustomEditor(), initial);
        QCOMPARE(settings->palette(), AppPalette::forId(AppColorSchemeId::custom, initial));
    }

    // The length is counted in UTF-16 units after trimming, with 12 as the limit. Ten letters and
    // an emoji make 10 + 2 = 12 and pass; eleven letters and an emoji make 13 and are refused. The
    // last column is the name held afterwards, so refused rows expect the old one.
    void nimboNameLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("stored");
        QTest::newRow("12 units") << QStringLiteral("abcdefghijkl") << true << QStringLiteral("abcdefghijkl");
        QTest::newRow("13 units") << QStringLiteral("abcdefghijklm") << false << QStringLiteral("Old");
        // The trailing U+3000 is an ideographic space and is trimmed like an ordinary one, which
        // leaves exactly 12 units.
        QTest::newRow("blanks around 12")
            << QStringLiteral("  abcdefghijkl \u3000") << true << QStringLiteral("abcdefghijkl");
        QTest::newRow("surrogate pair ending at 12")
            << QStringLiteral("abcdefghij\U0001F600") << true << QStringLiteral("abcdefghij\U0001F600");
        QTest::newRow("surrogate pair crossing 12")
            << QStringLiteral("abcdefghijk\U0001F600") << false << QStringLiteral("Old");
        // A blank name is accepted as a way back to the default and is held as an empty text.
        QTest::newRow("all blank means the default") << QStringLiteral("   ") << true << QString();
    }

    void nimboNameLimit()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(QString, stored);
        // Seeded with a name, so a refusal can be seen to keep it both in memory and in the store.
        SettingsTestStore store(StoreKind::memory, {{key(SettingsKeys::nimboName), QStringLiteral("Old")}});
        test::FakeClock clock;
        const auto settings = test::loadedController(store.store(), clock);
        QSignalSpy changed(settings.get(), &SettingsController::changed);

        QCOMPARE(settings->setNimboName(name), accepted);
        QCOMPARE(settings->nimboName(), stored);
        // After a blank name the key stays in the store with an empty text; it is not removed.
        QCOMPARE(store.memory()->value(key(SettingsKeys::nimboName)), std::optional(PrefValue(stored)));
        // Both outcomes notify once: an accepted name changes the name, a refused one changes the
        // last error.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings->lastError(), accepted ? std::nullopt : std::optional(QStringLiteral("nimboNameTooLong")));
        // An empty name falls back to the text passed in by the caller.
        QCOMPARE(settings->nimboDisplayName(QStringLiteral("DOdiz")),
                 stored.isEmpty() ? QStringLiteral("DOdiz") : stored);
    }

    // Setting the current name again counts as success and clears an earlier error, but neither
    // writes nor notifies.
    void sameNimboNameClearsTheErrorQuietly()
    {
        SettingsTestStore store(StoreKind::memory);
        test::FakeClock clock;
        const auto settings = test::loadedController(store.store(), clock);
        // 19 units, over the limit of 12, so the call is refused and leaves an error behind.
        QVERIFY(!settings->setNimboName(QStringLiteral("far too long a name")));
        // Connected after the refusal, whose own notification would otherwise be counted.
        QSignalSpy changed(settings.get(), &SettingsController::changed);
        QVERIFY(settings->setNimboName(QString()));
        QCOMPARE(settings->lastError(), std::nullopt);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store.writes(), QStringList());
    }

    // With no worker in the store, choosing to delegate takes back the answered state of the
    // set-up prompt, so that it can be asked again in this session.
    void delegatingWithoutAWorkerAsksForSetUpAgain()
    {
        SettingsTestStore store(StoreKind::memory, {{key(SettingsKeys::workerSetupPromptAnswered), true}});
        test::FakeClock clock;
        const auto settings = test::loadedController(store.store(), clock);
        QVERIFY(settings->workerSetupPromptAnswered());

        settings->setNimboUsagePreference(NimboUsagePreference::delegate);
        QVERIFY(!settings->workerSetupPromptAnswered());
        // The reset flag is missing from the log, so it was not written along with the preference.
        QCOMPARE(store.writes(), QStringList{key(SettingsKeys::nimboUsagePreference)});
        QCOMPARE(store.memory()->value(key(SettingsKeys::nimboUsagePreference)),
                 std::optional(PrefValue(QStringLiteral("delegate"))));
        // Only memory changed: the next start reads the stored answer again.
        QCOMPARE(store.memory()->value(key(SettingsKeys::workerSetupPromptAnswered)), std::optional(PrefValue(true)));
        // A second controller on the same store still sees the prompt as answered.
        QVERIFY(test::loadedController(store.store(), clock)->workerSetupPromptAnswered());
    }

    // The language has a signal of its own that fires on a real change, whereas the general signal
    // also fires when the same language is set again.
    void languageSignalFollowsChangesOnly()
    {
        SettingsTestStore store(StoreKind::memory);
        test::FakeClock clock;
        const auto settings = test::loadedController(store.store(), clock);
        QSignalSpy language(settings.get(), &SettingsController::languageChanged);
        // English is already in use, so there is no language signal, yet the language now counts
        // as chosen.
        settings->setLanguage(AppLanguage::english);
        QCOMPARE(language.count(), 0);
        QVERIFY(settings->languageChosen());
        settings->setLanguage(AppLanguage::simplifiedChinese);
        QCOMPARE(language.count(), 1);
        // The signal carries the new language as its first argument.
        QCOMPARE(language.at(0).at(0).value<AppLanguage>(), AppLanguage::simplifiedChinese);
        QCOMPARE(store.memory()->value(key(SettingsKeys::language)),
                 std::optional(PrefValue(QStringLiteral("zh-Hans"))));
    }

    // The write log shows the order in which an import is applied. It does not follow the order in
    // which the fields are filled in below.
    void importAppliesInItsOrder()
    {
        SettingsTestStore store(StoreKind::memory);
        test::FakeClock clock;
        const auto settings = test::loadedController(store.store(), clock);
        ImportedSettings imported;
        imported.ambientSound = true;
        imported.autoMinimizeOnFocusStart = true;
        // Scheme, font family and language arrive as raw texts, unlike the enum values that the
        // setters take.
        imported.colorSchemeId = QStringLiteral("custom");
        imported.customFontFamily = QStringLiteral(" Songti ");
        imported.customPalette = kImportedSeeds;
        imported.fontFamilyId = QStringLiteral("system");
        imported.fontScale = 1.2;
        imported.language = QStringLiteral("zh-Hans");
        imported.notificationsEnabled = true;
        imported.reduceMotion = true;
        imported.showsCompanionOverlay = false;
        imported.syncIntervalMinutes = 10;
        settings->applyImportedSettings(imported);

        using namespace SettingsKeys;
        // Two keys appear twice. The palette is stored by itself first, then again together with
        // the custom scheme, which by then finds the imported seeds. The font family is first
        // written as custom, following the family name, and then as the imported "system".
        QCOMPARE(
            store.writes(),
            QStringList({key(language), key(customPalette), key(colorScheme), key(customPalette), key(reduceMotion),
                         key(customFontFamily), key(fontFamilyId), key(fontFamilyId), key(fontScale), key(ambientSound),
                         key(companionOverlay), key(notifications), key(autoMinimize), key(syncIntervalMinutes)}));
        QCOMPARE(settings->language(), AppLanguage::simplifiedChinese);
        // The custom scheme takes the imported seeds.
        QCOMPARE(settings->colorSchemeId(), AppColorSchemeId::custom);
        QCOMPARE(settings->customPalette(), kImportedSeeds);
        // The imported choice wins, and the family name stays stored.
        QCOMPARE(settings->fontFamilyId(), AppFontFamilyId::system);
        QCOMPARE(settings->customFontFamily(), QStringLiteral("Songti"));
        QCOMPARE(store.memory()->value(key(customFontFamily)), std::optional(PrefValue(QStringLiteral("Songti"))));
        QCOMPARE(settings->fontScale(), 1.2);
        QCOMPARE(settings->syncIntervalMinutes(), qint64(10));
        QVERIFY(settings->reduceMotion() && settings->ambientSound() && settings->notificationsEnabled());
        QVERIFY(settings->autoMinimizeOnFocusStart() && !settings->showsCompanionOverlay());
    }

    // Fields that cannot be used are skipped one by one and do not stop the rest of the import.
    void importLeavesOutWhatItCannotUse()
    {
        SettingsTestStore store(StoreKind::memory);
        test::FakeClock clock;
        const auto settings = test::loadedController(store.store(), clock);
        QSignalSpy changed(settings.get(), &SettingsController::changed);
        ImportedSettings imported;
        imported.language = QStringLiteral("fr");
        // An import ignores 0, although a stored 0 is accepted on load.
        imported.syncIntervalMinutes = 0;
        // Blank after trimming, so the font family does not switch to custom.
        imported.customFontFamily = QStringLiteral("   ");
        // Comes without a scheme, so the seeds are kept for later use and the current scheme
        // stays.
        imported.customPalette = kImportedSeeds;
        settings->applyImportedSettings(imported);

        // Only the palette: stored and notified once, the scheme left alone.
        QCOMPARE(store.writes(), QStringList{key(SettingsKeys::customPalette)});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings->colorSchemeId(), AppColorSchemeId::douban);
        QVERIFY(settings->hasCustomPalette());
        // The editor prefers seeds that were set, even while another scheme is in use.
        QCOMPARE(settings->initialSeedsForCustomEditor(), kImportedSeeds);
        // An unknown imported language is dropped entirely, whereas an unknown stored one still
        // counts as chosen.
        QVERIFY(!settings->languageChosen());
        QCOMPARE(settings->syncIntervalMinutes(), qint64(5));
        QCOMPARE(settings->fontFamilyId(), AppFontFamilyId::system);
    }

    // The load reads its keys in a fixed order and stops at the first read that fails. What was
    // read before stays applied, and the load still ends, so whoever waits for it is not left
    // hanging.
    void stateErrorMidLoadStillCompletesTheLoad()
    {
        SettingsTestStore store(StoreKind::memory, populatedSettings());
        // Makes the read of this one key fail; the store keeps the populated values.
        store.memory()->setReadFailure([](const QString &key) { return key == SettingsKeys::nimboName; });
        test::FakeClock clock;
        // Built directly so that the spy is connected before the load begins.
        SettingsController settings(store.store(), clock);
        QSignalSpy changed(&settings, &SettingsController::changed);
        test::waitUntilLoaded(settings);

        QVERIFY(settings.isLoaded());
        QVERIFY(changed.count() >= 1);
        QVERIFY(settings.syncStatusReady());
        // Read before the failing key.
        QCOMPARE(settings.colorSchemeId(), AppColorSchemeId::night);
        QVERIFY(settings.reduceMotion());
        QVERIFY(!settings.nimboMutteringsEnabled());
        // The failing key and everything after it keep their initial values.
        QCOMPARE(settings.nimboName(), QString());
        QVERIFY(!settings.autoMinimizeOnFocusStart());
        QCOMPARE(settings.syncIntervalMinutes(), qint64(5));
        QVERIFY(settings.categories().isEmpty());
        QCOMPARE(settings.profileAvatarId(), QStringLiteral("brand"));
        // The language is applied last, so it was never reached.
        QCOMPARE(settings.language(), AppLanguage::simplifiedChinese);
        QVERIFY(!settings.languageChosen());

        // The store handle exists: later changes are written.
        settings.setAmbientSound(false);
        // A single entry also shows that the broken load wrote nothing itself.
        QCOMPARE(store.writes(), QStringList{key(SettingsKeys::ambientSound)});
    }

    // A null store is allowed: the load still completes, and the setters work and notify without
    // anything to write to.
    void missingStoreRunsOnMemory()
    {
        test::FakeClock clock;
        SettingsController settings(nullptr, clock);
        test::waitUntilLoaded(settings);
        QVERIFY(settings.syncStatusReady());
        // An empty store gives English here; without a store the language from construction stays.
        QCOMPARE(settings.language(), AppLanguage::simplifiedChinese);
        QSignalSpy changed(&settings, &SettingsController::changed);
        settings.setReduceMotion(true);
        QVERIFY(settings.reduceMotion());
        QCOMPARE(changed.count(), 1);
        // Categories can be saved without a store too, and the call still reports success.
        QVERIFY(settings.saveCategory(QStringLiteral("work"), QStringLiteral("Work"), QString()));
        QCOMPARE(settings.categories().size(), 1);
    }

    // The controller is given the store at construction but does not write to it before the load
    // has begun to use it.
    void settersBeforeTheStoreIsTakenChangeMemoryOnly()
    {
        SettingsTestStore store(StoreKind::memory);
        test::FakeClock clock;
        SettingsController settings(store.store(), clock);
        settings.setHomeListsGridSize(HomeListsGridSize::large);
        QCOMPARE(settings.homeListsGridSize(), HomeListsGridSize::large);
        test::waitUntilLoaded(settings);
        // The early change is not written afterwards either: the load does not catch up on writes
        // that were skipped.
        QCOMPARE(store.writes(), QStringList());
    }

    // Destroying a controller whose load has not run must finish its future and leave nothing
    // behind that still refers to it.
    void destroyedBeforeTheLoadRuns()
    {
        SettingsTestStore store(StoreKind::memory, populatedSettings());
        test::FakeClock clock;
        // Declared outside the block, so it outlives the controller and can be checked afterwards.
        QFuture<void> loaded;
        {
            SettingsController settings(store.store(), clock);
            loaded = settings.loaded();
        }
        // Whoever awaited the load is released, and the load itself touches nothing later.
        QVERIFY(loaded.isFinished());
        // Gives any load step still in the event queue the chance to run, now that the controller
        // is gone.
        QCoreApplication::processEvents();
        QCOMPARE(store.writes(), QStringList());
    }
};

// The test class is declared in a .cpp file, so its moc output is included below, after the full
// class definition.
VELLORA_TEST_MAIN_CORE(SettingsControllerTest)
#include "settings_controller_test.moc"
