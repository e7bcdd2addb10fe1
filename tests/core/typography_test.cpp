/*
 * Checks the font settings: snapping the text scale to a grid, turning a font choice into a family
 * with fallbacks, and ordering the families for Chinese and English screens. resolveFontSpec makes
 * a spec from an id and a typed name, and pinnedFamilies turns that spec and the system font into
 * the final list. The list matters because the first face that has a character draws it, so order
 * decides how Chinese text and punctuation look.
 */
#include "core/typography.h"
#include "support/test_main.h"

using namespace vellora;

// Needed so that a table column can hold an optional scale, including the row that has none.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(AppFontFamilyId)

class TypographyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fontScaleSnapsToTheGrid_data()
    {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("0.5 clamps up") << std::optional(0.5) << 0.8;
        QTest::newRow("2.0 clamps down") << std::optional(2.0) << 1.6;
        // The grid starts at 0.8 and goes up in steps of 0.05. (1.37 - 0.8) / 0.05 = 11.4 rounds
        // to 11, and 0.8 + 11 * 0.05 = 1.35.
        QTest::newRow("1.37 is 11.4 steps") << std::optional(1.37) << 1.35;
        QTest::newRow("1.13 is 6.6 steps") << std::optional(1.13) << 1.15;
        QTest::newRow("none") << std::optional<double>() << 1.0;
        // NaN would pass through a clamp made of plain comparisons, so it is treated like a
        // missing value and gives the normal scale.
        QTest::newRow("not a number") << std::optional(std::nan("")) << 1.0;
        QTest::newRow("on the grid") << std::optional(1.0) << 1.0;
    }

    void fontScaleSnapsToTheGrid()
    {
        QFETCH(std::optional<double>, value);
        QFETCH(double, expected);
        // Exact comparison: the kept value is the two-decimal number, not 1.1500000000000001.
        QVERIFY2(AppTypography::normalizeFontScale(value) == expected,
                 qPrintable(QString::number(AppTypography::normalizeFontScale(value), 'g', 17)));
    }

    void everyGridValueIsExact()
    {
        for (int step = 0; step <= AppTypography::fontScaleDivisions; ++step) {
            // Going through two-decimal text gives the double nearest to the written number, free
            // of the error that the sum may carry. The comparison uses == because QCOMPARE would
            // accept a nearby value.
            const double expected = QString::number(0.8 + step * 0.05, 'f', 2).toDouble();
            QVERIFY(AppTypography::normalizeFontScale(0.8 + step * 0.05) == expected);
        }
    }

    void familiesById_data()
    {
        QTest::addColumn<AppFontFamilyId>("id");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("family");
        QTest::newRow("system") << AppFontFamilyId::system << ""
                                << "";
        QTest::newRow("sans") << AppFontFamilyId::sans << ""
                              << "Noto Sans CJK SC";
        // The typed name counts for the custom id alone. It is ignored here, so a name left over
        // from an earlier choice does no harm.
        QTest::newRow("serif ignores a typed name") << AppFontFamilyId::serif << "Comic"
                                                    << "Noto Serif CJK SC";
        QTest::newRow("handwriting") << AppFontFamilyId::handwriting << ""
                                     << "AR PL UKai CN";
        QTest::newRow("mono") << AppFontFamilyId::mono << ""
                              << "DejaVu Sans Mono";
        QTest::newRow("custom, trimmed") << AppFontFamilyId::custom << "  DejaVu Serif \t"
                                         << "DejaVu Serif";
        QTest::newRow("custom, blank") << AppFontFamilyId::custom << "   "
                                       << "";
    }

    void familiesById()
    {
        QFETCH(AppFontFamilyId, id);
        QFETCH(QString, typed);
        QFETCH(QString, family);
        const AppFontSpec resolved = AppTypography::resolveFontSpec(id, typed);
        // The system font and a blank custom name both give the empty spec. The test returns here
        // because such a spec has no family or fallbacks to look at.
        if (family.isEmpty()) {
            QVERIFY(resolved.isEmpty());
            QCOMPARE(resolved, AppFontSpec{});
            return;
        }
        QCOMPARE(resolved.fontFamily, std::optional(family));
        QVERIFY(!resolved.fontFamilyFallback.isEmpty());
        // Built separately, equal and hashing alike.
        const AppFontSpec again = AppTypography::resolveFontSpec(id, typed);
        QCOMPARE(again, resolved);
        // Equal specs must hash alike under the same seed, or they could not serve as keys in a
        // QHash.
        QCOMPARE(qHash(again, 7), qHash(resolved, 7));
    }

    void specsDifferByFallbackOrder()
    {
        const AppFontSpec a{QStringLiteral("X"), {QStringLiteral("A"), QStringLiteral("B")}};
        const AppFontSpec b{QStringLiteral("X"), {QStringLiteral("B"), QStringLiteral("A")}};
        QVERIFY(a != b);
        // A spec with no family differs from one whose family is an empty string. The extra
        // parentheses keep the commas inside the braces from being read as macro arguments.
        QVERIFY(AppFontSpec{} != (AppFontSpec{QString(), {}}));
    }

    void chineseIsPinnedToSimplifiedChinese_data()
    {
        QTest::addColumn<AppFontFamilyId>("id");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("systemFamily");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("system font without Chinese") << AppFontFamilyId::system << ""
                                                     << "DejaVu Sans" << QStringList{"DejaVu Sans", "Noto Sans CJK SC"};
        // The Japanese variant is replaced by the Simplified Chinese face of the same family,
        // which is then listed once and not repeated as the fallback.
        QTest::newRow("system font is the Japanese variant") << AppFontFamilyId::system << ""
                                                             << "Noto Sans CJK JP" << QStringList{"Noto Sans CJK SC"};
        // The typed face changes its variant but keeps its serif style and its first place. The
        // system font comes last here, behind the Chinese sans face.
        QTest::newRow("typed Traditional serif")
            << AppFontFamilyId::custom << "Noto Serif CJK TC"
            << "DejaVu Sans" << QStringList{"Noto Serif CJK SC", "Noto Sans CJK SC", "DejaVu Sans"};
        QTest::newRow("mono keeps a Chinese mono face")
            << AppFontFamilyId::mono << ""
            << "DejaVu Sans" << QStringList{"DejaVu Sans Mono", "Noto Sans Mono CJK SC", "Noto Sans CJK SC"};
    }

    void chineseIsPinnedToSimplifiedChinese()
    {
        QFETCH(AppFontFamilyId, id);
        QFETCH(QString, typed);
        QFETCH(QString, systemFamily);
        QFETCH(QStringList, expected);
        QCOMPARE(AppTypography::pinnedFamilies(AppTypography::resolveFontSpec(id, typed), systemFamily, true),
                 expected);
    }

    // English screens put the Latin partner before each of our Chinese faces, so quotes and
    // dashes come from a Latin face; a face of the user's own, and the Kai face, keep their place.
    void englishPutsLatinFacesFirst_data()
    {
        QTest::addColumn<AppFontFamilyId>("id");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("sans") << AppFontFamilyId::sans << "" << QStringList{"DejaVu Sans", "Noto Sans CJK SC"};
        QTest::newRow("serif") << AppFontFamilyId::serif << ""
                               << QStringList{"DejaVu Serif", "Noto Serif CJK SC", "DejaVu Sans", "Noto Sans CJK SC"};
        QTest::newRow("mono") << AppFontFamilyId::mono << ""
                              << QStringList{"DejaVu Sans Mono", "Noto Sans Mono CJK SC", "DejaVu Sans",
                                             "Noto Sans CJK SC"};
        // The Kai face has no Latin partner in front of it. The serif and sans faces behind it do
        // have theirs.
        QTest::newRow("handwriting") << AppFontFamilyId::handwriting << ""
                                     << QStringList{"AR PL UKai CN", "DejaVu Serif", "Noto Serif CJK SC", "DejaVu Sans",
                                                    "Noto Sans CJK SC"};
        // The system font and the Latin partner of the sans face are both DejaVu Sans here, and
        // the name appears once.
        QTest::newRow("typed Latin face")
            << AppFontFamilyId::custom << "Inter" << QStringList{"Inter", "DejaVu Sans", "Noto Sans CJK SC"};
        // A typed variant of our own sans face becomes that face, so it gets its Latin partner in
        // front like the sans row and does not keep first place as Inter does.
        QTest::newRow("typed Japanese variant")
            << AppFontFamilyId::custom << "Noto Sans CJK JP" << QStringList{"DejaVu Sans", "Noto Sans CJK SC"};
    }

    void englishPutsLatinFacesFirst()
    {
        QFETCH(AppFontFamilyId, id);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        const AppFontSpec font = AppTypography::resolveFontSpec(id, typed);
        QCOMPARE(AppTypography::pinnedFamilies(font, QStringLiteral("DejaVu Sans"), false), expected);
        // The Chinese screen keeps the Chinese face first.
        QCOMPARE(AppTypography::pinnedFamilies(font, QStringLiteral("DejaVu Sans"), true).first(),
                 id == AppFontFamilyId::custom ? typed.replace(QStringLiteral("JP"), QStringLiteral("SC"))
                                               : *font.fontFamily);
    }

    void familyIdNamesRoundTrip()
    {
        // A new family id fails here until the count is raised. As with the schemes, names are
        // matched with case.
        QCOMPARE(allAppFontFamilyIds().size(), 6);
        for (AppFontFamilyId id : allAppFontFamilyIds())
            QCOMPARE(appFontFamilyIdFromName(appFontFamilyIdName(id)), std::optional(id));
        QVERIFY(!appFontFamilyIdFromName(u"Sans"));
    }
};

VELLORA_TEST_MAIN_CORE(TypographyTest)
#include "typography_test.moc"
