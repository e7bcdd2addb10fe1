/*
 * Checks how palettes are built and blended: luminance and contrast, the fixed schemes, a custom
 * palette derived from four seed colours, reading and writing those seeds as JSON, and
 * interpolation between two palettes. Each slot whose name ends in _data fills a table, and QTest
 * runs the slot of the same name once per row. Expected colours are mostly literal ARGB values, so
 * a changed blend factor or rounding rule shows up here as a changed byte. The slots share no
 * state and can run in any order.
 */
#include "core/palette.h"
#include "support/test_main.h"

#include <cmath>
#include <limits>

using namespace vellora;

// Both types are registered as metatypes so that the columns of a QTest data table can hold them
// and QFETCH can read them back.
Q_DECLARE_METATYPE(AppPaletteSeeds)
Q_DECLARE_METATYPE(AppPalette)

namespace {

// Fields in declared order, for comparisons that name the role that differs.
QList<std::pair<const char *, Argb>> roles(const AppPalette &p)
{
    // A role added to AppPalette has to be added here as well, otherwise compareRoles passes even
    // when that role is wrong. The scheme id is left out because it is not a colour; compareRoles
    // checks it separately.
    return {{"pageBackground", p.pageBackground},
            {"sheetSurface", p.sheetSurface},
            {"cardSurface", p.cardSurface},
            {"ink", p.ink},
            {"headingInk", p.headingInk},
            {"strongInk", p.strongInk},
            {"mutedInk", p.mutedInk},
            {"accent", p.accent},
            {"softAccent", p.softAccent},
            {"highlight", p.highlight},
            {"highlightSoft", p.highlightSoft},
            {"highlightMedium", p.highlightMedium},
            {"outline", p.outline},
            {"outlineSoft", p.outlineSoft},
            {"onHighlight", p.onHighlight},
            {"warning", p.warning}};
}

void compareRoles(const AppPalette &actual, const AppPalette &expected)
{
    const auto a = roles(actual);
    const auto e = roles(expected);
    // Both lists come from roles(), so they have the same length and order, and one index names
    // the same role in each. QFAIL leaves the helper at the first difference, so the message names
    // one role even when several are wrong.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].second != e[i].second)
            QFAIL(qPrintable(
                QStringLiteral("%1: %2, expected %3")
                    .arg(QLatin1String(a[i].first), colors::toHexArgb(a[i].second), colors::toHexArgb(e[i].second))));
    }
    QCOMPARE(actual.schemeId, expected.schemeId);
}

Json parse(const char *text)
{
    return json::parse(QByteArrayView(text));
}

} // namespace

class PaletteTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void luminanceAndContrast()
    {
        // QCOMPARE allows doubles a small relative error, but against 0.0 that leaves no room, so
        // black has to come out as exactly zero. White on black gives (1.0 + 0.05) / (0.0 + 0.05)
        // = 21, the largest contrast there is.
        QCOMPARE(colors::luminance(0xFFFFFFFF), 1.0);
        QCOMPARE(colors::luminance(0xFF000000), 0.0);
        QCOMPARE(colors::contrast(0xFF000000, 0xFFFFFFFF), 21.0);
        // The 0.03928 knee: 10/255 is below it and stays linear.
        QVERIFY(std::abs(colors::luminance(argb::fromChannels(10, 10, 10)) - (10.0 / 255.0) / 12.92) < 1e-12);
        // Mid grey 0x77 is about 0.184, so a page of it is dark.
        QVERIFY(std::abs(colors::luminance(0xFF777777) - 0.18447) < 1e-4);
    }

    void onlyNightIsDark()
    {
        for (AppColorSchemeId id : allAppColorSchemeIds()) {
            // The custom scheme has no fixed colours: its palette, and so its brightness, follows
            // from seeds. The tests further down cover it.
            if (id == AppColorSchemeId::custom)
                continue;
            const AppPalette palette = AppPalette::forId(id);
            QCOMPARE(palette.schemeId, id);
            QCOMPARE(palette.isDark(), id == AppColorSchemeId::night);
            QCOMPARE(palette.brightness(),
                     id == AppColorSchemeId::night ? AppPalette::Brightness::dark : AppPalette::Brightness::light);
        }
        QCOMPARE(AppPalette::fallback().schemeId, AppColorSchemeId::douban);
    }

    void cardColorIsWhiteOverThePage()
    {
        // Night: white at alpha 20/255 over FF141419.
        QCOMPARE(AppPalette::forId(AppColorSchemeId::night).cardColor(), Argb(0xFF26262B));
        // Douban: white at alpha 209/255 over FFF7F7F7.
        QCOMPARE(AppPalette::forId(AppColorSchemeId::douban).cardColor(), Argb(0xFFFEFEFE));
    }

    void schemeNamesRoundTrip()
    {
        // The fixed count makes a new scheme fail here until this number is raised, a reminder to
        // give the scheme a name that converts back.
        QCOMPARE(allAppColorSchemeIds().size(), 10);
        for (AppColorSchemeId id : allAppColorSchemeIds())
            QCOMPARE(appColorSchemeIdFromName(appColorSchemeIdName(id)), std::optional(id));
        QCOMPARE(appColorSchemeIdName(AppColorSchemeId::douban), QStringLiteral("douban"));
        // Names are matched with case, so a capital letter gives no scheme at all and not a
        // fallback.
        QVERIFY(!appColorSchemeIdFromName(u"Douban"));
    }

    void customPaletteFromSeeds_data()
    {
        // The expected palettes are filled by position: the scheme id first, then the sixteen
        // colours in the order that roles() lists them. Reordering the fields of AppPalette would
        // silently shift these values to other roles.
        QTest::addColumn<AppPaletteSeeds>("seeds");
        QTest::addColumn<AppPalette>("expected");
        // Default seeds, a light page: worked out by hand with rounding to the nearest step.
        QTest::newRow("default seeds") << AppPaletteSeeds::defaults()
                                       << AppPalette{AppColorSchemeId::custom,
                                                     0xFFF7F8F5,
                                                     0xFFE8E9E6,
                                                     0xFFFFFFFF,
                                                     0xFF1B1F1C,
                                                     0xFF1C3329,
                                                     0xFF151816,
                                                     0xFF777A77,
                                                     0xFF1F5C45,
                                                     0xFF719788,
                                                     0xFF123B2B,
                                                     0xFF80968C,
                                                     0xFF406154,
                                                     0xFFB9BBB8,
                                                     0xFFD8DAD7,
                                                     0xFFFFFFFF,
                                                     0xFF6D6419};
        // Black page and black ink: dark, so the card is lighter by 0.045 and strong ink goes
        // toward white; black contrasts more with the gold highlight than white does.
        QTest::newRow("black on black, gold highlight")
            << AppPaletteSeeds{0xFF000000, 0xFF000000, 0xFF808080, 0xFFDFA84D}
            << AppPalette{AppColorSchemeId::custom,
                          0xFF000000,
                          0xFF000000,
                          0xFF0B0B0B,
                          0xFF000000,
                          0xFF292929,
                          0xFF383838,
                          0xFF000000,
                          0xFF808080,
                          0xFF4F4F4F,
                          0xFFDFA84D,
                          0xFF745728,
                          0xFFB2863D,
                          0xFF000000,
                          0xFF000000,
                          0xFF000000,
                          0xFFCA9529};
        // The same page with a dark highlight: white wins.
        QTest::newRow("black on black, dark highlight")
            << AppPaletteSeeds{0xFF000000, 0xFF000000, 0xFF808080, 0xFF123B2B}
            << AppPalette{AppColorSchemeId::custom,
                          0xFF000000,
                          0xFF000000,
                          0xFF0B0B0B,
                          0xFF000000,
                          0xFF292929,
                          0xFF383838,
                          0xFF000000,
                          0xFF808080,
                          0xFF4F4F4F,
                          0xFF123B2B,
                          0xFF091F16,
                          0xFF0E2F22,
                          0xFF000000,
                          0xFF000000,
                          0xFFFFFFFF,
                          0xFF6D6419};
    }

    void customPaletteFromSeeds()
    {
        QFETCH(AppPaletteSeeds, seeds);
        QFETCH(AppPalette, expected);
        const AppPalette palette = AppPalette::fromSeeds(seeds);
        compareRoles(palette, expected);
        // A page counts as dark when its luminance is below 0.5, whatever the ink is. Black ink on
        // a black page is therefore still a dark palette.
        QCOMPARE(palette.isDark(), colors::luminance(seeds.pageBackground) < 0.5);
        // The four seeds must appear in the palette unchanged, or reading them back and deriving
        // again would drift a little further each time.
        QCOMPARE(AppPaletteSeeds::fromPalette(palette), seeds);
    }

    void customWithoutSeedsIsDerivedFromTheDefaults()
    {
        const AppPalette custom = AppPalette::forId(AppColorSchemeId::custom);
        QCOMPARE(custom, AppPalette::fromSeeds(AppPaletteSeeds::defaults()));
        const AppPalette qinghe = AppPalette::forId(AppColorSchemeId::qinghe);
        // qinghe has the same four seed colours as the defaults, yet its other roles are set by
        // hand. Equal seeds therefore do not mean equal palettes, which the differing sheet
        // surface shows.
        QCOMPARE(AppPaletteSeeds::fromPalette(custom), AppPaletteSeeds::fromPalette(qinghe));
        QVERIFY(custom.sheetSurface != qinghe.sheetSurface);
        QCOMPARE(custom.sheetSurface, colors::lerp(0xFFF7F8F5, 0xFF1B1F1C, 0.07));

        // The seeds are given in the order page, ink, accent, highlight. They differ from the
        // defaults, so a forId that ignored its second argument would fail on the next line.
        const AppPaletteSeeds given{0xFF202020, 0xFFEEEEEE, 0xFF55AA88, 0xFFFFCC00};
        QCOMPARE(AppPalette::forId(AppColorSchemeId::custom, given), AppPalette::fromSeeds(given));
        // Seeds are ignored for a fixed scheme.
        QCOMPARE(AppPalette::forId(AppColorSchemeId::sky, given).pageBackground, Argb(0xFFEEF4F8));
    }

    void seedsFromJson_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("readable");
        // 4294441205 is 0xFFF7F8F5, the default page colour. The alpha byte puts such values above
        // the range of a signed 32-bit integer, so they have to be read as something wider.
        QTest::newRow("integers") << QByteArray(
            R"({"pageBackground":4294441205,"ink":4279967516,"accent":4280245317,"highlight":4279384875})")
                                  << true;
        QTest::newRow("decimal text with blanks") << QByteArray(
            R"({"pageBackground":" 4294441205 ","ink":4279967516,"accent":4280245317,"highlight":4279384875})")
                                                  << true;
        // The 0x prefix is what marks hexadecimal text, and the digits may be in either case. The
        // same digits without the prefix are refused in a later row.
        QTest::newRow("hex text") << QByteArray(
            R"({"pageBackground":"0xFFF7F8F5","ink":"0xff1b1f1c","accent":4280245317,"highlight":4279384875})")
                                  << true;
        // Only the low 32 bits count: -526091 is 0xFFF7F8F5 in two's complement.
        QTest::newRow("negative and wider than 32 bits") << QByteArray(
            R"({"pageBackground":-526091,"ink":"+1103791595292","accent":4280245317,"highlight":4279384875})")
                                                         << true;
        QTest::newRow("member missing") << QByteArray(
            R"({"pageBackground":4294441205,"ink":4279967516,"accent":4280245317})")
                                        << false;
        // The value is whole, but it is written as a real number, and that is enough to refuse it.
        QTest::newRow("real number") << QByteArray(
            R"({"pageBackground":4294441205.0,"ink":4279967516,"accent":4280245317,"highlight":4279384875})")
                                     << false;
        QTest::newRow("boolean") << QByteArray(
            R"({"pageBackground":true,"ink":4279967516,"accent":4280245317,"highlight":4279384875})")
                                 << false;
        QTest::newRow("null") << QByteArray(
            R"({"pageBackground":null,"ink":4279967516,"accent":4280245317,"highlight":4279384875})")
                              << false;
        QTest::newRow("text that is no number") << QByteArray(
            R"({"pageBackground":"FFF7F8F5","ink":4279967516,"accent":4280245317,"highlight":4279384875})")
                                                << false;
        QTest::newRow("bare 0x") << QByteArray(
            R"({"pageBackground":"0x","ink":4279967516,"accent":4280245317,"highlight":4279384875})")
                                 << false;
        QTest::newRow("not an object") << QByteArray(R"([4294441205,4279967516,4280245317,4279384875])") << false;
    }

    void seedsFromJson()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, readable);
        // One bad or missing member makes the whole result empty. A reader never gets a mix of
        // stored colours and defaults.
        const std::optional<AppPaletteSeeds> seeds = AppPaletteSeeds::fromJson(json::parse(QByteArrayView(text)));
        // Every readable row spells the default seeds.
        QCOMPARE(seeds, readable ? std::optional(AppPaletteSeeds::defaults()) : std::nullopt);
    }

    void seedsJsonRoundTrip()
    {
        // The accent has a top byte of 0x80, so it is translucent, and as a signed 32-bit number
        // it would be negative. It must be written as 2148676694 and keep its alpha on the way
        // back.
        const AppPaletteSeeds seeds = AppPaletteSeeds::defaults().withSlot(AppPaletteSeedSlot::accent, 0x80123456);
        const Json written = seeds.toJson();
        QCOMPARE(json::toCompactText(written),
                 QStringLiteral(
                     R"({"pageBackground":4294441205,"ink":4279967516,"accent":2148676694,"highlight":4279384875})"));
        QCOMPARE(AppPaletteSeeds::fromJson(written), std::optional(seeds));
        QCOMPARE(AppPaletteSeeds::fromJson(parse("null")), std::optional<AppPaletteSeeds>());
        // The arguments go by position, page first and ink second. An empty one, or one left off
        // the end, keeps the old colour.
        QCOMPARE(seeds.copyWith(std::nullopt, 0xFF000000).ink, Argb(0xFF000000));
        QCOMPARE(seeds.copyWith(std::nullopt, 0xFF000000).accent, Argb(0x80123456));
        QVERIFY(qHash(seeds) == qHash(AppPaletteSeeds(seeds)));
    }

    void lerpSwitchesTheSchemeAtHalf()
    {
        const AppPalette from = AppPalette::forId(AppColorSchemeId::qinghe);
        const AppPalette to = AppPalette::forId(AppColorSchemeId::night);
        const AppPalette before = from.lerp(to, 0.49);
        const AppPalette at = from.lerp(to, 0.5);
        QCOMPARE(before.schemeId, AppColorSchemeId::qinghe);
        QCOMPARE(at.schemeId, AppColorSchemeId::night);
        // NaN is neither below nor above 0.5. The scheme expected is the target's, so the test
        // inside has to be one that NaN fails, such as t < 0.5.
        QCOMPARE(from.lerp(to, std::numeric_limits<double>::quiet_NaN()).schemeId, AppColorSchemeId::night);
        // Every role is interpolated on both sides of the switch.
        QCOMPARE(before.pageBackground, colors::lerp(0xFFF7F8F5, 0xFF141419, 0.49));
        QCOMPARE(at.warning, colors::lerp(0xFFB8860B, 0xFFE0B15A, 0.5));
        QCOMPARE(at.onHighlight, Argb(0xFF8A8A8C));
        // At both ends the blend has to return the exact colours and the matching scheme id, so a
        // finished transition leaves no rounding behind.
        compareRoles(from.lerp(to, 0.0), from);
        compareRoles(from.lerp(to, 1.0), to);
    }

    void colourLerpIncludesAlpha()
    {
        // Halves round up: 255 * 0.5 = 127.5 becomes 0x80. Alpha is blended like the other
        // channels, with no premultiplying. In the last check 0.82 * 255 = 209.1 gives 0xD1.
        QCOMPARE(colors::lerp(0x00000000, 0xFFFFFFFF, 0.5), Argb(0x80808080));
        QCOMPARE(colors::lerp(0xFF102030, 0xFF102030, 0.3), Argb(0xFF102030));
        QCOMPARE(colors::withAlpha(0xFF123456, 0.82), Argb(0xD1123456));
    }
};

VELLORA_TEST_MAIN_CORE(PaletteTest)
#include "palette_test.moc"
