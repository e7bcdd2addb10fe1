/*
 * Checks how a colour scheme and a font choice reach the application through ThemeManager: as Qt
 * palette, style sheet and application font. The blending tests record palette() at each
 * paletteChanged signal and judge the recorded steps once isAnimating() is false. The font tests
 * lay out short texts and ask the glyph runs which face drew them, so they need the named fonts
 * installed. The last test paints a sample window in every scheme, saves the picture and compares
 * single pixels with the palette. The font belongs to the whole application, so tests that set a
 * typography set the font again at their end.
 */
#include "core/list_icons.h"
#include "support/build_paths.h"
#include "support/fake_clock.h"
#include "support/layout_check.h"
#include "support/test_main.h"
#include "ui/profile_avatar.h"
#include "ui/theme_manager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace vellora;

// Makes the enum known to Qt's meta type system, so that it can be a column of test data and be
// read back with QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(AppFontFamilyId)

namespace {

// Makes a label owned by its parent. Plain text keeps Qt from reading a string as rich text;
// without a role no style role is set and the label looks like ordinary text.
QLabel *label(const QString &text, QWidget *parent, std::optional<StyleRole> role = std::nullopt)
{
    auto *widget = new QLabel(text, parent);
    widget->setTextFormat(Qt::PlainText);
    if (role)
        setStyleRole(widget, *role);
    return widget;
}

// A small window with one of each styled thing, for looking at a scheme.
class SampleWindow final : public QWidget
{
public:
    SampleWindow(const AppPalette &palette, const Clock &dayClock, const Clock &nightClock)
    {
        setObjectName(QStringLiteral("sample"));
        // A subclass of QWidget does not paint a background from the style sheet unless this
        // attribute is set. The test reads the page's colour from this window's corner.
        setAttribute(Qt::WA_StyledBackground);
        setAutoFillBackground(true);
        resize(380, 560);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 12);

        auto *bar = new QHBoxLayout;
        // The same avatar is built once with each clock, so a difference between day and night
        // shows side by side in one picture.
        bar->addWidget(buildProfileAvatar(QStringLiteral("brand"), palette, 40, dayClock, this));
        bar->addWidget(buildProfileAvatar(QStringLiteral("brand"), palette, 40, nightClock, this));
        bar->addWidget(buildProfileAvatar(QStringLiteral("coffee"), palette, 40, dayClock, this));
        bar->addWidget(label(QStringLiteral("早~ 小林"), this, StyleRole::appBarTitle), 1);
        column->addLayout(bar);
        column->addWidget(label(appColorSchemeIdName(palette.schemeId), this, StyleRole::heading));
        column->addWidget(label(QStringLiteral("又是新的一天 · A fresh new day"), this));
        column->addWidget(label(QStringLiteral("今天也请温柔地对待自己"), this, StyleRole::muted));

        m_card = new QFrame(this);
        setStyleRole(m_card, StyleRole::card);
        auto *cardColumn = new QVBoxLayout(m_card);
        // These margins keep a strip along the card's edge free of content. The test reads the
        // card's colour there, 6 pixels in from the corner.
        cardColumn->setContentsMargins(14, 12, 14, 12);
        auto *icons = new QHBoxLayout;
        for (int i = 0; i < 8; ++i) {
            // Takes every fifth icon, at the indexes 0, 5 and so on up to 35, so the list must
            // hold at least 36 icons.
            auto *glyph = label(TodoListIcons::all().at(i * 5).icon.glyph(), m_card, StyleRole::icon);
            // The glyph is a character of the icon font, so the label needs that font in place of
            // the text font to draw it.
            glyph->setFont(materialIconFont(22));
            icons->addWidget(glyph);
        }
        cardColumn->addLayout(icons);
        cardColumn->addWidget(label(QStringLiteral("今日事项"), m_card, StyleRole::title));
        cardColumn->addWidget(label(QStringLiteral("写周报、买菜、给猫剪指甲"), m_card));
        column->addWidget(m_card);

        auto *buttons = new QHBoxLayout;
        m_filled = new QPushButton(QStringLiteral("新建清单"), this);
        auto *outlined = new QPushButton(QStringLiteral("Cancel"), this);
        setStyleRole(outlined, StyleRole::outlinedButton);
        auto *text = new QPushButton(QStringLiteral("更多"), this);
        setStyleRole(text, StyleRole::textButton);
        buttons->addWidget(m_filled);
        buttons->addWidget(outlined);
        buttons->addWidget(text);
        column->addLayout(buttons);

        auto *chips = new QHBoxLayout;
        for (const char *name : {"工作", "生活", "学习"}) {
            auto *chip = new QPushButton(QString::fromUtf8(name), this);
            chip->setCheckable(true);
            // The count is still 0 only for the first chip, so one chip is checked and the other
            // two show the plain state.
            chip->setChecked(chips->count() == 0);
            setStyleRole(chip, StyleRole::chip);
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        column->addLayout(chips);

        auto *on = new QCheckBox(QStringLiteral("减少动态效果"), this);
        on->setChecked(true);
        column->addWidget(on);
        column->addWidget(new QCheckBox(QStringLiteral("Reminders"), this));
        auto *edit = new QLineEdit(this);
        edit->setPlaceholderText(QStringLiteral("输入待办标题"));
        column->addWidget(edit);
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        column->addWidget(line);
        column->addWidget(label(QStringLiteral("无法删除账号"), this, StyleRole::error));
        // Takes up the spare height, which keeps the rows above together and the snack bar at the
        // bottom.
        column->addStretch(1);

        auto *snack = new QFrame(this);
        setStyleRole(snack, StyleRole::snackBar);
        auto *snackRow = new QHBoxLayout(snack);
        snackRow->addWidget(label(QStringLiteral("【买菜】这件事告一段落了。"), snack));
        column->addWidget(snack);
    }

    // Both pointers are kept because the test reads pixels at these widgets' places. The widgets
    // are children of the window, which deletes them.
    QFrame *m_card;
    QPushButton *m_filled;
};

// Reads one pixel with its alpha byte set to 255, so that it can be compared with an opaque
// palette colour. The point must lie inside the image.
QRgb pixel(const QImage &image, QPoint at)
{
    return image.pixel(at) | 0xFF000000;
}

} // namespace

class ThemeManagerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void qtPaletteCarriesTheRoles()
    {
        const AppPalette night = AppPalette::forId(AppColorSchemeId::night);
        const QPalette palette = ThemeManager::toQPalette(night);
        // rgba() gives the colour as one number with its alpha, the form the palette's own fields
        // have, so the two compare directly.
        QCOMPARE(palette.color(QPalette::Window).rgba(), night.pageBackground);
        QCOMPARE(palette.color(QPalette::WindowText).rgba(), night.ink);
        QCOMPARE(palette.color(QPalette::Highlight).rgba(), night.highlight);
        QCOMPARE(palette.color(QPalette::HighlightedText).rgba(), night.onHighlight);
        QCOMPARE(palette.color(QPalette::PlaceholderText).rgba(), night.mutedInk);
        QCOMPARE(palette.color(QPalette::Link).rgba(), night.accent);
    }

    void snackBarsFollowLightAndDarkPages()
    {
        const QString light = ThemeManager::styleSheet(AppPalette::forId(AppColorSchemeId::douban));
        const QString dark = ThemeManager::styleSheet(AppPalette::forId(AppColorSchemeId::night));
        // The text stops right before the colour, so that the lines below can add the value each
        // scheme should have. It must match the generated sheet down to the spaces.
        const QString snack = QStringLiteral("QFrame[styleRole=\"snackBar\"] { background-color: ");
        QVERIFY(light.contains(snack + QStringLiteral("rgba(0, 0, 0, 255)")));   // strongInk
        QVERIFY(dark.contains(snack + QStringLiteral("rgba(30, 30, 35, 255)"))); // sheetSurface
        // Sizes follow the text scale.
        QVERIFY(ThemeManager::styleSheet(AppPalette::fallback(), 1.2).contains(QStringLiteral("font-size: 24px")));
    }

    void changeBlendsOverTwoHundredMilliseconds()
    {
        const AppPalette from = AppPalette::forId(AppColorSchemeId::qinghe);
        const AppPalette to = AppPalette::forId(AppColorSchemeId::night);
        ThemeManager theme(from);
        QList<AppPalette> seen;
        // Keeps a copy of the palette at each signal, so the steps on the way can be judged after
        // the blend is over.
        connect(&theme, &ThemeManager::paletteChanged, this, [&] { seen.append(theme.palette()); });

        theme.setPalette(to);
        // A change starts the blend and returns at once. From here palette() moves step by step
        // while targetPalette() already gives the end.
        QVERIFY(theme.isAnimating());
        QCOMPARE(theme.targetPalette(), to);
        QTRY_VERIFY(!theme.isAnimating());
        // The blend must end on exactly the target, with no rounding left over, and that palette
        // must have reached QApplication too.
        QCOMPARE(theme.palette(), to);
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), to.pageBackground);
        // Some steps lie strictly between the two palettes.
        const bool blended = std::any_of(seen.cbegin(), seen.cend(), [&](const AppPalette &p) {
            return p.pageBackground != from.pageBackground && p.pageBackground != to.pageBackground;
        });
        QVERIFY(blended);
    }

    void blendRestylesOnlyOnChange()
    {
        // Every apply restyles all widgets: no step may repeat the palette already on screen.
        ThemeManager theme(AppPalette::forId(AppColorSchemeId::qinghe));
        // The list begins with the palette already in force, so the first step is also compared
        // with what was there before it.
        QList<AppPalette> seen{theme.palette()};
        connect(&theme, &ThemeManager::paletteChanged, this, [&] { seen.append(theme.palette()); });
        theme.setPalette(AppPalette::forId(AppColorSchemeId::night));
        QTRY_VERIFY(!theme.isAnimating());
        QCOMPARE(seen.last(), AppPalette::forId(AppColorSchemeId::night));
        // Each step is compared with its direct neighbour: steps A, B, B would fail at index 2.
        for (qsizetype i = 1; i < seen.size(); ++i)
            QVERIFY2(seen[i] != seen[i - 1], qPrintable(QStringLiteral("step %1 repeats the one before").arg(i)));
    }

    void reduceMotionSwitchesAtOnce()
    {
        ThemeManager theme(AppPalette::forId(AppColorSchemeId::qinghe));
        theme.setReduceMotion(true);
        // The spy is made just before the change, so the count of 1 below means that a switch
        // without motion restyles the application once.
        QSignalSpy changed(&theme, &ThemeManager::paletteChanged);
        theme.setPalette(AppPalette::forId(AppColorSchemeId::mint));
        QVERIFY(!theme.isAnimating());
        QCOMPARE(theme.palette().schemeId, AppColorSchemeId::mint);
        QCOMPARE(changed.size(), 1);

        // Turning it on during a change lands on the target at once.
        theme.setReduceMotion(false);
        // The blend has to be running before motion is reduced, or the jump to the target would
        // not be tested.
        theme.setPalette(AppPalette::forId(AppColorSchemeId::night));
        QVERIFY(theme.isAnimating());
        theme.setReduceMotion(true);
        QVERIFY(!theme.isAnimating());
        QCOMPARE(theme.palette(), AppPalette::forId(AppColorSchemeId::night));
    }

    void typographySetsTheApplicationFont()
    {
        // Read before the theme touches it: this size is the base for the scale below, and the
        // same font is put back at the end.
        const QFont before = QApplication::font();
        ThemeManager theme;
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::serif), 1.5, true);
        QCOMPARE(QApplication::font().families().first(), QStringLiteral("Noto Serif CJK SC"));
        // The scale is applied to the size the application had before, so a font of 10 points
        // would become 15.
        QCOMPARE(QApplication::font().pointSizeF(), before.pointSizeF() * 1.5);
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("font-size: 30px"))); // the 20 px app bar title
        QApplication::setFont(before);
    }

    // Han characters must come from a Simplified Chinese face for every choice, and every named
    // family must exist here.
    void chineseRendersInSimplifiedChineseFaces_data()
    {
        QTest::addColumn<AppFontFamilyId>("id");
        QTest::addColumn<QString>("hanFamily");
        QTest::newRow("system") << AppFontFamilyId::system << "";
        QTest::newRow("sans") << AppFontFamilyId::sans << "Noto Sans CJK SC";
        QTest::newRow("serif") << AppFontFamilyId::serif << "Noto Serif CJK SC";
        QTest::newRow("handwriting") << AppFontFamilyId::handwriting << "AR PL UKai CN";
        QTest::newRow("mono") << AppFontFamilyId::mono << "Noto Sans Mono CJK SC";
    }

    void chineseRendersInSimplifiedChineseFaces()
    {
        QFETCH(AppFontFamilyId, id);
        QFETCH(QString, hanFamily);
        // The choice resolves to an optional main family and a list of fallbacks. Qt replaces a
        // missing family without an error, so each name is looked up among the installed ones
        // before anything is drawn.
        const AppFontSpec resolved = AppTypography::resolveFontSpec(id);
        const QStringList installed = QFontDatabase::families();
        if (resolved.fontFamily)
            QVERIFY2(installed.contains(*resolved.fontFamily), qPrintable(*resolved.fontFamily));
        for (const QString &family : resolved.fontFamilyFallback)
            QVERIFY2(installed.contains(family), qPrintable(family));

        // True asks for the order of faces used for Chinese. The test for English punctuation
        // passes false and expects its quotes from the Latin face.
        const QFont font = ThemeManager::font(resolved, 1.0, QApplication::font(), true);
        // 骨 and 直 are drawn differently in the Japanese and Chinese variants.
        QTextLayout layout(QStringLiteral("骨直"), font);
        // The text must be laid out before glyphRuns() returns anything, and one line is enough
        // for two characters.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // Without any run the loop below would check nothing and the test would pass.
        QVERIFY(!runs.isEmpty());
        for (const QGlyphRun &run : runs) {
            // The raw font is the face that really drew the glyphs after fallback, which can
            // differ from the family the QFont asks for.
            const QString used = run.rawFont().familyName();
            // A row that names no family accepts any face whose name ends in SC or CN; the other
            // rows must match by name.
            if (hanFamily.isEmpty())
                QVERIFY2(used.endsWith(QLatin1String(" SC")) || used.endsWith(QLatin1String(" CN")), qPrintable(used));
            else
                QCOMPARE(used, hanFamily);
        }
    }

    // On English screens quotes, apostrophes and dashes come from the Latin face (the Chinese faces
    // draw them full width); Han characters still come from the Simplified Chinese face.
    void englishPunctuationRendersInLatinFaces_data()
    {
        QTest::addColumn<AppFontFamilyId>("id");
        QTest::addColumn<QString>("latinFamily");
        QTest::addColumn<QString>("hanFamily");
        QTest::newRow("sans") << AppFontFamilyId::sans << "DejaVu Sans"
                              << "Noto Sans CJK SC";
        QTest::newRow("serif") << AppFontFamilyId::serif << "DejaVu Serif"
                               << "Noto Serif CJK SC";
        QTest::newRow("mono") << AppFontFamilyId::mono << "DejaVu Sans Mono"
                              << "Noto Sans Mono CJK SC";
    }

    void englishPunctuationRendersInLatinFaces()
    {
        QFETCH(AppFontFamilyId, id);
        QFETCH(QString, latinFamily);
        QFETCH(QString, hanFamily);
        // Gives the family of each glyph run in the text. A change of face starts a new run, so a
        // single character taken from a fallback adds an entry to the list.
        const auto familiesUsed = [id](const QString &text) {
            const QFont font = ThemeManager::font(AppTypography::resolveFontSpec(id), 1.0, QApplication::font(), false);
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            QStringList used;
            for (const QGlyphRun &run : layout.glyphRuns())
                used.append(run.rawFont().familyName());
            return used;
        };
        // The list must have exactly one entry: if only the dash came from a Chinese face, there
        // would be more and the comparison would fail.
        QCOMPARE(familiesUsed(QStringLiteral("It\u2019s \u201cdone\u201d \u2014 ok")), QStringList{latinFamily});
        // Here the quotes may come from another face than the two Han characters, so it is enough
        // that the Han family is among those used.
        QVERIFY(familiesUsed(QStringLiteral("\u201c\u5468\u62a5\u201d")).contains(hanFamily));
    }

    // One picture per scheme under <build>/screenshots/schemes/, and the main colours checked.
    void eachSchemeStylesTheSampleWindow()
    {
        const QString folder = test::buildPath(u"/screenshots/schemes");
        QVERIFY(QDir().mkpath(folder));
        // Two fixed times on the same day, 10:00 and 22:00, so the avatars do not depend on when
        // the test runs.
        test::FakeClock dayClock(DateTime::local(2026, 3, 14, 10));
        test::FakeClock nightClock(DateTime::local(2026, 3, 14, 22));
        ThemeManager theme;
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, true);
        for (AppColorSchemeId id : allAppColorSchemeIds()) {
            const AppPalette palette = AppPalette::forId(id);
            // False switches without a blend, so the scheme is complete before the window is built
            // and grabbed.
            theme.setPalette(palette, false);
            SampleWindow window(palette, dayClock, nightClock);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const QImage image = window.grab().toImage();
            const QString name = appColorSchemeIdName(id);
            QVERIFY(image.save(folder + u'/' + name + QStringLiteral(".png")));
            VELLORA_VERIFY_NOTHING_CUT(window, name);

            // The point (2, 2) lies inside the window's margins of 16 and 12, where only the
            // page's background is drawn.
            QCOMPARE(pixel(image, {2, 2}), palette.pageBackground);
            // The card is a direct child of the window, so its geometry is already in the
            // picture's coordinates. Six pixels in from the corner keeps the point off the card's
            // edge and still outside its content.
            const QPoint cardInside = window.m_card->geometry().bottomRight() - QPoint(6, 6);
            QCOMPARE(pixel(image, cardInside), palette.cardSurface);
            const QRect button = window.m_filled->geometry();
            // Three pixels below the top edge, at half the width: inside the button's fill and
            // above its text.
            QCOMPARE(pixel(image, {button.center().x(), button.top() + 3}), palette.highlight);
        }
        QApplication::setFont(QFont());
    }
};

VELLORA_TEST_MAIN(ThemeManagerTest)
#include "theme_manager_test.moc"
