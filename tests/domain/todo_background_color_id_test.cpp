#include "domain/todo/todo.h"
#include "domain/todo/todo_background_color_id.h"
#include "support/test_main.h"

using namespace vellora;

namespace {

// "#rrggbb", or "" for no colour.
QString hex(const std::optional<Argb> &color)
{
    if (!color)
        return QString();
    // The mask removes the alpha bits, and the number is padded to six hex digits, so pure blue
    // reads "#0000ff" and not "#ff".
    QString text = QStringLiteral("#%1").arg(*color & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
    // Alpha shows up only when the colour is not opaque, for example "/a128". An expected text
    // without this ending therefore also checks that alpha is 255.
    if (argb::alpha(*color) != 255)
        text += QStringLiteral("/a%1").arg(argb::alpha(*color));
    return text;
}

// A table column holds a plain QString, so a separate flag is needed to tell an absent id from an
// empty one.
std::optional<QString> idOrAbsent(const QString &id, bool absent)
{
    return absent ? std::nullopt : std::optional<QString>(id);
}

Todo withColor(const char *id)
{
    return Todo{.id = QString::fromLatin1(id), .backgroundColorId = QString::fromLatin1(id)};
}

} // namespace

class TodoBackgroundColorIdTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsStoredNames_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<QString>("expected");

        QTest::newRow("absent") << QString() << true << "none";
        QTest::newRow("empty") << "" << false << "none";
        QTest::newRow("sage") << "sage" << false << "sage";
        QTest::newRow("last value") << "blush" << false << "blush";
        // Two names outside the current palette are still understood and map to a present value.
        // Writing such a value back gives the new name, "peach" for "lemon".
        QTest::newRow("legacy lemon") << "lemon" << false << "peach";
        QTest::newRow("legacy cream") << "cream" << false << "blush";
        // Names are matched exactly: no case folding, no trimming. What is not recognised becomes
        // "none" and does not throw.
        QTest::newRow("capital") << "Sage" << false << "none";
        QTest::newRow("leading blank") << " sage" << false << "none";
        QTest::newRow("importance digit") << "3" << false << "none";
    }

    void readsStoredNames()
    {
        QFETCH(QString, stored);
        QFETCH(bool, absent);
        // QTEST compares with the named column of the current row directly, so "expected" needs no
        // QFETCH.
        QTEST(TodoBackgroundColorId::fromStorage(idOrAbsent(stored, absent)).storageName(), "expected");
    }

    void namesRoundTrip()
    {
        // A palette change has to update this count; the loop then covers the new value by itself.
        QCOMPARE(TodoBackgroundColorId::values().size(), 20u);
        for (const TodoBackgroundColorId value : TodoBackgroundColorId::values())
            QCOMPARE(TodoBackgroundColorId::fromStorage(value.storageName()), value);
        QCOMPARE(TodoBackgroundColorId(TodoBackgroundColorId::mist).description(),
                 QStringLiteral("TodoBackgroundColorId.mist"));
    }

    void colorForId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("expected");

        QTest::newRow("six digits") << "#ff8800" << false << false << "#ff8800";
        QTest::newRow("upper case") << "#FF8800" << false << false << "#ff8800";
        // Eight digits are read with alpha first, and the result is opaque whatever the 80 says.
        QTest::newRow("alpha digits ignored") << "#80ff8800" << false << false << "#ff8800";
        // The digits are read as one number, so "#ff" is 0x0000ff, blue, and not a shortened form
        // of white.
        QTest::newRow("short number") << "#ff" << false << false << "#0000ff";
        QTest::newRow("hash alone") << "#" << false << false << "";
        QTest::newRow("letters beyond f") << "#zz" << false << false << "";
        // One bad digit rejects the whole text; the valid start "12" is not used.
        QTest::newRow("digit then junk") << "#12g4" << false << false << "";
        // A digit needs the list's base colour to become a shade, which this function does not
        // have, so it gives no colour.
        QTest::newRow("importance digit") << "5" << false << false << "";
        QTest::newRow("named") << "sage" << false << false << "#ddead7";
        QTest::newRow("legacy name") << "lemon" << false << false << "#f1e3c4";
        QTest::newRow("none") << "none" << false << false << "";
        QTest::newRow("absent") << QString() << true << false << "";
        // Dark surfaces: the same colours lifted by adaptForDarkSurface.
        QTest::newRow("named, dark") << "sage" << false << true << "#395c29";
        // A worked case: #ff8800 has saturation 1 and lightness 0.5, which become 0.48 and 0.36,
        // and that is #885f30 after rounding.
        QTest::newRow("custom, dark") << "#ff8800" << false << true << "#885f30";
        QTest::newRow("legacy, dark") << "lemon" << false << true << "#6a5425";
        QTest::newRow("importance digit, dark") << "5" << false << true << "";
    }

    void colorForId()
    {
        QFETCH(QString, id);
        QFETCH(bool, absent);
        QFETCH(bool, dark);
        QTEST(hex(TodoBackgroundColorId::colorForId(idOrAbsent(id, absent), dark)), "expected");
    }

    void darkAdaptation()
    {
        // Lightness below 0.55 is clamped into 0.18..0.36 (0.5 gives 0.36); saturation from 0.12
        // up is raised by 1.22 into 0.22..0.48, below that it stays.
        const HslColor mid =
            HslColor::fromArgb(TodoBackgroundColorId::adaptForDarkSurface(argb::fromChannels(51, 153, 204)));
        // The input has hue 200, saturation 0.6 and lightness 0.5. 0.6 times 1.22 is 0.732, cut to
        // 0.48. The tolerances allow for the channels being rounded to whole steps of 1/255.
        QVERIFY(qAbs(mid.lightness - 0.36) <= 0.5 / 255);
        QVERIFY(qAbs(mid.saturation - 0.48) < 0.01);
        QVERIFY(qAbs(mid.hue - 200) < 1);

        const Argb dull = argb::fromChannels(186, 179, 171); // saturation about 0.098
        const HslColor before = HslColor::fromArgb(dull);
        const HslColor after = HslColor::fromArgb(TodoBackgroundColorId::adaptForDarkSurface(dull));
        QVERIFY(qAbs(after.saturation - before.saturation) < 0.005);
        // Lightness 0.70 comes out near 0.34, while the paler sage above, at 0.88, comes out near
        // 0.26: among light colours, the paler one ends up darker.
        QCOMPARE(hex(TodoBackgroundColorId::adaptForDarkSurface(dull)), QStringLiteral("#5f574e"));
        // Alpha is kept.
        QCOMPARE(argb::alpha(TodoBackgroundColorId::adaptForDarkSurface(argb::fromChannels(221, 234, 215, 128))), 128);
    }

    void greysHaveHueZero()
    {
        // The shade rules need hue 0 for a grey (QColor would say -1).
        const HslColor grey = HslColor::fromArgb(argb::fromChannels(128, 128, 128));
        QCOMPARE(grey.hue, 0.0);
        QCOMPARE(grey.saturation, 0.0);
        // 0.5 times 255 is 127.5, which must round up to 128.
        const HslColor midGrey{.hue = 0, .saturation = 0, .lightness = 0.5};
        QCOMPARE(midGrey.toArgb(), argb::fromChannels(128, 128, 128));
    }

    // Six shades per base. On a light surface they run from palest to darkest, on a dark one from
    // darkest to lightest, so a higher index stands out more from the surface in both cases.
    void shades_data()
    {
        QTest::addColumn<Argb>("base");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QStringList>("expected");

        // A grey base takes hue 0 and the minimum saturation: the shades are warm greys.
        QTest::newRow("grey, light") << argb::fromChannels(128, 128, 128) << false
                                     << QStringList{"#f3eeec", "#efe8e6", "#ebe1e0", "#e5d7d7", "#dfcdce", "#d7c1c3"};
        QTest::newRow("grey, dark") << argb::fromChannels(128, 128, 128) << true
                                    << QStringList{"#473029", "#4d322d", "#543431", "#5d3836", "#673c3d", "#744448"};
        QTest::newRow("sage, light") << argb::fromChannels(0xdd, 0xea, 0xd7) << false
                                     << QStringList{"#ecf4eb", "#e6f1e4", "#e1edde", "#d9e8d4", "#d2e3c9", "#c9dcbc"};
        QTest::newRow("sage, dark") << argb::fromChannels(0xdd, 0xea, 0xd7) << true
                                    << QStringList{"#274d23", "#2d5426", "#345b2a", "#3e662e", "#487033", "#567e39"};
    }

    void shades()
    {
        QFETCH(Argb, base);
        QFETCH(bool, dark);
        QFETCH(QStringList, expected);
        const QList<TodoColorVariant> variants = TodoBackgroundColorId::macaronVariants(base, dark);
        QStringList colors;
        for (qsizetype i = 0; i < variants.size(); ++i) {
            QCOMPARE(variants[i].id, QString::number(i));
            QCOMPARE(argb::alpha(variants[i].color), 255);
            colors.append(hex(variants[i].color));
        }
        QCOMPARE(colors, expected);
    }

    void variantIndexOf_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<int>("expected"); // -1: none

        QTest::newRow("5") << "5" << false << 5;
        QTest::newRow("0") << "0" << false << 0;
        // The text is read as a number, so "05" counts as 5, but blanks around a digit are
        // refused.
        QTest::newRow("leading zero") << "05" << false << 5;
        QTest::newRow("6") << "6" << false << -1;
        QTest::newRow("minus one") << "-1" << false << -1;
        QTest::newRow("name") << "sage" << false << -1;
        QTest::newRow("blank around") << " 3 " << false << -1;
        QTest::newRow("absent") << QString() << true << -1;
    }

    void variantIndexOf()
    {
        QFETCH(QString, id);
        QFETCH(bool, absent);
        QTEST(TodoBackgroundColorId::variantIndexOf(idOrAbsent(id, absent)).value_or(-1), "expected");
        // importanceOf reports a missing level as -1 itself, while variantIndexOf returns an empty
        // optional; both are held to the same table.
        QTEST(importanceOf(idOrAbsent(id, absent)), "expected");
    }

    void todoColorFor()
    {
        const Argb base = argb::fromChannels(0xdd, 0xea, 0xd7);
        for (const bool dark : {false, true}) {
            // An own colour wins; an importance level is a shade of the list's colour.
            QCOMPARE(TodoBackgroundColorId::todoColorFor(QStringLiteral("#ff8800"), base, dark),
                     TodoBackgroundColorId::colorForId(QStringLiteral("#ff8800"), dark));
            QCOMPARE(TodoBackgroundColorId::todoColorFor(QStringLiteral("mint"), base, dark),
                     TodoBackgroundColorId(TodoBackgroundColorId::mint).resolvedColor(dark));
            QCOMPARE(TodoBackgroundColorId::todoColorFor(QStringLiteral("3"), base, dark),
                     TodoBackgroundColorId::variantColor(base, 3, dark));
            // Unknown text and an absent id both give no colour; the base is not used as a
            // substitute.
            QVERIFY(!TodoBackgroundColorId::todoColorFor(QStringLiteral("x"), base, dark));
            QVERIFY(!TodoBackgroundColorId::todoColorFor(std::nullopt, base, dark));
        }
    }

    void importanceMapping()
    {
        // -1 means no importance, so there is no id to store and the result is empty rather than
        // "-1".
        QVERIFY(!backgroundColorIdForImportance(-1));
        QCOMPARE(backgroundColorIdForImportance(0), QStringLiteral("0"));
        QCOMPARE(backgroundColorIdForImportance(5), QStringLiteral("5"));

        const QList<Todo> others{withColor("5"), withColor("sage"), withColor("2")};
        QCOMPARE(importanceForInsertIndex(others, 0), 5);
        QCOMPARE(importanceForInsertIndex(others, 1), -1);
        QCOMPARE(importanceForInsertIndex(others, 3), 2);  // the end: the last one's
        QCOMPARE(importanceForInsertIndex(others, 99), 2); // past the end
        QCOMPARE(importanceForInsertIndex(others, -4), 5); // before the start: the first one's
        // An empty list has no neighbour to copy from and returns no value, which is different
        // from the -1 of a neighbour without a level.
        QVERIFY(!importanceForInsertIndex({}, 0));
    }
};

VELLORA_TEST_MAIN_CORE(TodoBackgroundColorIdTest)
#include "todo_background_color_id_test.moc"
