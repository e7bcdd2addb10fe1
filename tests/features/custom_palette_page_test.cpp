// The custom palette editor over a real settings controller on SQLite preferences: the draft and
// its hex field, the square and the hue bar, reset, confirm and leaving without saving.
#include "appearance_fixture.h"
#include "features/appearance/custom_palette_page.h"
#include "features/appearance/palette_color_controls.h"
#include "features/appearance/palette_color_math.h"
#include "features/appearance/palette_preview_mock.h"
#include "support/test_main.h"

#include <QLineEdit>
#include <QPushButton>

Q_DECLARE_METATYPE(vellora::AppPaletteSeeds)
Q_DECLARE_METATYPE(vellora::AppPaletteSeedSlot)

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

namespace {

const AppPaletteSeeds s_defaultSeeds{0xFFF7F8F5, 0xFF1B1F1C, 0xFF1F5C45, 0xFF123B2B};

// The editor opened from the appearance page's custom tile.
struct EditorRig
{
    explicit EditorRig(AppearanceFixture &fixture)
        : f(fixture)
    {
        f.openPage();
        f.click(u"appearance-custom-palette"_s);
        if (!QTest::qWaitFor([this] { return f.topName() == u"custom-palette-page"_s && f.top()->isVisible(); }))
            qFatal("the palette editor did not open");
        page = qobject_cast<CustomPalettePreviewPage *>(f.top());
        hex = f.find<QLineEdit>(u"custom-palette-hex"_s);
        f.store.clearWrites();
    }

    void selectSlot(const QString &name) { f.click(u"custom-palette-slot-"_s + name); }
    // Types into the hex field as a user does (what is there is replaced), without Enter.
    void type(const QString &text)
    {
        hex->setFocus();
        hex->selectAll();
        QTest::keyClick(hex, Qt::Key_Delete);
        QTest::keyClicks(hex, text);
    }
    void submit() { QTest::keyClick(hex, Qt::Key_Return); }
    Argb selected() const { return seedColor(page->draft(), page->selectedSlot()); }
    SaturationValueSquare *square() const { return f.find<SaturationValueSquare>(u"custom-palette-square"_s); }
    HueSlider *hue() const { return f.find<HueSlider>(u"custom-palette-hue"_s); }

    AppearanceFixture &f;
    CustomPalettePreviewPage *page = nullptr;
    QLineEdit *hex = nullptr;
};

} // namespace

class CustomPalettePageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Codes as the field reads them: three digits doubled, one "#" and blanks around dropped;
    // anything else is no colour.
    void hexCodesRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("color");
        QTest::newRow("three") << u"abc"_s << qint64(0xFFAABBCC);
        QTest::newRow("six, hash, blanks") << u" #a1b2c3 "_s << qint64(0xFFA1B2C3);
        QTest::newRow("upper") << u"1F5C45"_s << qint64(0xFF1F5C45);
        QTest::newRow("five") << u"12345"_s << qint64(-1);
        QTest::newRow("four") << u"abcd"_s << qint64(-1);
        QTest::newRow("eight with alpha") << u"FF1F5C45"_s << qint64(-1);
        QTest::newRow("two hashes") << u"##abc"_s << qint64(-1);
        QTest::newRow("not hex") << u"ggg"_s << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
    }
    void hexCodesRead()
    {
        QFETCH(QString, text);
        QFETCH(qint64, color);
        const std::optional<Argb> read = paletteColorFromHex(text);
        QCOMPARE(read ? qint64(*read) : qint64(-1), color);
        if (read)
            QCOMPARE(paletteColorFromHex(paletteHexOf(*read)), read);
    }

    // A colour without saturation has hue 0; the code never shows alpha.
    void greysHaveHueZero()
    {
        for (Argb grey : {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0x80808080u})
            QCOMPARE(hsvOf(grey).hue, 0.0);
        QCOMPARE(paletteHexOf(0x0012AB0Cu), u"12AB0C"_s);
        QCOMPARE(colorOfHsv({.hue = 360, .saturation = 1, .value = 1}), 0xFFFF0000u);
    }

    // Starting from the default seeds the field shows the background; the ink chip its own code.
    void theFieldShowsTheSelectedSeed()
    {
        AppearanceFixture f(true, {{QString(SettingsKeys::colorScheme), PrefValue(u"qinghe"_s)}});
        EditorRig rig(f);
        QCOMPARE(rig.page->draft(), s_defaultSeeds);
        QCOMPARE(rig.hex->text(), u"F7F8F5"_s);
        rig.selectSlot(u"ink"_s);
        QCOMPARE(rig.page->selectedSlot(), AppPaletteSeedSlot::ink);
        QCOMPARE(rig.hex->text(), u"1B1F1C"_s);
        auto *chip = f.find<SeedSlotChip>(u"custom-palette-slot-ink"_s);
        QVERIFY(chip->isChecked());
        QCOMPARE(chip->accessibleName(), u"文字"_s);
        QVERIFY(!f.find<SeedSlotChip>(u"custom-palette-slot-pageBackground"_s)->isChecked());
    }

    // What Enter does with the field: a valid code replaces the selected colour and is shown in
    // upper case; anything else puts the selected colour's code back.
    void enterAppliesTheCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("shown");
        QTest::newRow("three digits") << u"abc"_s << false << u"AABBCC"_s;
        QTest::newRow("five digits") << u"12345"_s << false << u"F7F8F5"_s;
        QTest::newRow("four digits") << u"abcd"_s << false << u"F7F8F5"_s;
        QTest::newRow("pasted with blanks and hash") << u" #a1b2c3 "_s << true << u"A1B2C3"_s;
        QTest::newRow("typed junk dropped") << u"#zz0a-0b0c9"_s << false << u"0A0B0C"_s;
    }
    void enterAppliesTheCode()
    {
        QFETCH(QString, typed);
        QFETCH(bool, pasted);
        QFETCH(QString, shown);
        AppearanceFixture f(true, {{QString(SettingsKeys::colorScheme), PrefValue(u"qinghe"_s)}});
        EditorRig rig(f);
        if (pasted) {
            rig.hex->setFocus();
            rig.hex->selectAll();
            rig.hex->insert(typed);
        } else {
            rig.type(typed);
        }
        QVERIFY(rig.hex->text().size() <= 6);
        rig.submit();
        // A code that already reads the colour is left as typed.
        QCOMPARE(rig.hex->text().toUpper(), shown);
        QCOMPARE(paletteHexOf(rig.page->draft().pageBackground), shown);
        // The page is drawn in the draft, not in the app's palette.
        QCOMPARE(rig.page->palette().color(QPalette::Window).rgb(), rig.page->draft().pageBackground);
        QCOMPARE(currentAppPalette().schemeId, AppColorSchemeId::qinghe);
        QCOMPARE(f.store.writes(), QStringList());
    }

    // Apply takes a code typed without Enter, stores the draft and makes custom current.
    void applyStoresTheDraftWithTheTypedCode()
    {
        AppearanceFixture f(true, {{QString(SettingsKeys::colorScheme), PrefValue(u"qinghe"_s)}});
        EditorRig rig(f);
        rig.selectSlot(u"accent"_s);
        rig.type(u"a1b2c3"_s);
        f.click(u"custom-palette-confirm"_s);
        QTRY_COMPARE(f.topName(), u"appearance-settings-page"_s);
        QCOMPARE(f.settings->colorSchemeId(), AppColorSchemeId::custom);
        const AppPaletteSeeds expected = s_defaultSeeds.withSlot(AppPaletteSeedSlot::accent, 0xFFA1B2C3);
        QCOMPARE(f.settings->customPalette(), expected);
        QCOMPARE(f.stored(SettingsKeys::colorScheme), PrefValue(u"custom"_s));
        const std::optional<PrefValue> seeds = f.stored(SettingsKeys::customPalette);
        QVERIFY(seeds);
        QCOMPARE(AppPaletteSeeds::fromJson(json::parse(std::get<QString>(*seeds))), expected);
        QCOMPARE(currentAppPalette().schemeId, AppColorSchemeId::custom);
    }

    // An invalid code in the field is dropped; the draft as it was still goes.
    void applyWithAnInvalidCodeKeepsTheDraft()
    {
        AppearanceFixture f(true, {{QString(SettingsKeys::colorScheme), PrefValue(u"qinghe"_s)}});
        EditorRig rig(f);
        rig.type(u"abc"_s);
        rig.submit();
        rig.type(u"1234"_s);
        f.click(u"custom-palette-confirm"_s);
        QTRY_COMPARE(f.topName(), u"appearance-settings-page"_s);
        QCOMPARE(f.settings->customPalette().pageBackground, 0xFFAABBCCu);
    }

    // Back, Esc: the draft goes and nothing is stored.
    void leavingDropsTheDraft_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("back button") << false;
        QTest::newRow("escape") << true;
    }
    void leavingDropsTheDraft()
    {
        QFETCH(bool, escape);
        const AppPaletteSeeds mine{0xFF202020, 0xFFEEEEEE, 0xFFFF8800, 0xFF3366FF};
        AppearanceFixture f(true, {{QString(SettingsKeys::colorScheme), PrefValue(u"sky"_s)},
                                   {QString(SettingsKeys::customPalette), seedsValue(mine)}});
        EditorRig rig(f);
        QCOMPARE(rig.page->draft(), mine);
        rig.type(u"123456"_s);
        rig.submit();
        rig.selectSlot(u"highlight"_s);
        QTest::mouseClick(rig.hue(), Qt::LeftButton, {}, QPoint(rig.hue()->width() / 3, rig.hue()->height() / 2));
        QVERIFY(rig.page->draft() != mine);
        if (escape)
            QTest::keyClick(rig.hex, Qt::Key_Escape);
        else
            f.click(u"custom-palette-back"_s);
        QTRY_COMPARE(f.topName(), u"appearance-settings-page"_s);
        QCOMPARE(f.store.writes(), QStringList());
        QCOMPARE(f.settings->colorSchemeId(), AppColorSchemeId::sky);
        QCOMPARE(f.settings->customPalette(), mine);
        QCOMPARE(f.stored(SettingsKeys::customPalette), seedsValue(mine));
    }

    // Both ends of the hue bar give the same red.
    void theHueBarIsRedAtBothEnds()
    {
        AppearanceFixture f(true, {{QString(SettingsKeys::colorScheme), PrefValue(u"qinghe"_s)}});
        EditorRig rig(f);
        rig.selectSlot(u"accent"_s);
        HueSlider *hue = rig.hue();
        const int middle = hue->height() / 2;
        QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(hue->width() / 2, middle));
        QVERIFY(hsvOf(rig.selected()).hue > 150);
        QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(0, middle));
        const Argb left = rig.selected();
        QCOMPARE(hsvOf(left).hue, 0.0);
        QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(hue->width() / 2, middle));
        QVERIFY(rig.selected() != left);
        QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(hue->width() - 1, middle));
        QCOMPARE(rig.selected(), left);
        QCOMPARE(hue->value(), 0);
    }

    // The square's bottom edge is black; no hue survives apart from the colour, so the hue bar
    // then stands at red.
    void theSquaresBottomEdgeIsBlackWithHueZero()
    {
        AppearanceFixture f(true, {{QString(SettingsKeys::colorScheme), PrefValue(u"qinghe"_s)}});
        EditorRig rig(f);
        rig.selectSlot(u"accent"_s);
        QVERIFY(rig.hue()->hue() > 100);
        SaturationValueSquare *square = rig.square();
        const QRect area = square->squareRect();
        // A plain press reports as well as a drag.
        QTest::mousePress(square, Qt::LeftButton, {}, QPoint(area.center().x(), area.bottom() + 1));
        QTest::mouseRelease(square, Qt::LeftButton, {}, QPoint(area.center().x(), area.bottom() + 1));
        QCOMPARE(rig.selected(), 0xFF000000u);
        QCOMPARE(rig.hex->text(), u"000000"_s);
        QCOMPARE(rig.hue()->hue(), 0.0);
        QCOMPARE(rig.hue()->value(), 0);
        // Up from black: the colour takes the hue the bar shows, red.
        QTest::mouseClick(square, Qt::LeftButton, {}, QPoint(area.right() + 2, area.top() - 2));
        QCOMPARE(rig.selected(), 0xFFFF0000u);
    }

    // The arrow keys move the square by 1 % and the hue bar by 1°, Page Up/Down by 10.
    void theKeysStepTheSquareAndTheHueBar()
    {
        AppearanceFixture f(true, {{QString(SettingsKeys::colorScheme), PrefValue(u"qinghe"_s)}});
        EditorRig rig(f);
        rig.selectSlot(u"accent"_s);
        rig.type(u"3366cc"_s);
        rig.submit();
        SaturationValueSquare *square = rig.square();
        square->setFocus();
        const HsvColor before = hsvOf(rig.selected());
        QTest::keyClick(square, Qt::Key_Down);
        QVERIFY(hsvOf(rig.selected()).value < before.value);
        QVERIFY(hsvOf(rig.selected()).value > before.value - 0.02);
        QTest::keyClick(square, Qt::Key_PageDown);
        QVERIFY(std::abs(hsvOf(rig.selected()).value - (before.value - 0.11)) < 0.01);
        QVERIFY(square->accessibleDescription().startsWith(u"饱和度"_s));

        HueSlider *hue = rig.hue();
        hue->setFocus();
        const double startHue = hue->hue();
        QTest::keyClick(hue, Qt::Key_Right);
        QVERIFY(hue->hue() > startHue && hue->hue() < startHue + 2);
        QTest::keyClick(hue, Qt::Key_PageUp);
        QVERIFY(std::abs(hue->hue() - (startHue + 11)) < 1.5);
        QCOMPARE(hue->accessibleName(), u"色相"_s);
        QCOMPARE(rig.page->selectedSlot(), AppPaletteSeedSlot::accent);
    }

    // Reset loads the seeds of what the app shows now: a preset's own, or the stored custom ones.
    // The selected slot stays.
    void resetLoadsTheCurrentLook_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<AppPaletteSeeds>("expected");
        const AppPaletteSeeds mine{0xFF202020, 0xFFEEEEEE, 0xFFFF8800, 0xFF3366FF};
        QTest::newRow("preset") << u"zhihu"_s
                                << AppPaletteSeeds::fromPalette(AppPalette::forId(AppColorSchemeId::zhihu));
        QTest::newRow("custom") << u"custom"_s << mine;
    }
    void resetLoadsTheCurrentLook()
    {
        QFETCH(QString, scheme);
        QFETCH(AppPaletteSeeds, expected);
        const AppPaletteSeeds mine{0xFF202020, 0xFFEEEEEE, 0xFFFF8800, 0xFF3366FF};
        AppearanceFixture f(true, {{QString(SettingsKeys::colorScheme), PrefValue(scheme)},
                                   {QString(SettingsKeys::customPalette), seedsValue(mine)}});
        EditorRig rig(f);
        rig.selectSlot(u"ink"_s);
        rig.type(u"abcdef"_s);
        rig.submit();
        QVERIFY(rig.page->draft() != expected);
        f.click(u"custom-palette-reset"_s);
        QCOMPARE(rig.page->draft(), expected);
        QCOMPARE(rig.page->selectedSlot(), AppPaletteSeedSlot::ink);
        QCOMPARE(rig.hex->text(), paletteHexOf(expected.ink));
        QCOMPARE(f.store.writes(), QStringList());
    }

    // The same seeds while custom is current: nothing is stored and nobody is told.
    void confirmingTheStoredSeedsStoresNothing()
    {
        const AppPaletteSeeds mine{0xFF202020, 0xFFEEEEEE, 0xFFFF8800, 0xFF3366FF};
        AppearanceFixture f(true, {{QString(SettingsKeys::colorScheme), PrefValue(u"custom"_s)},
                                   {QString(SettingsKeys::customPalette), seedsValue(mine)}});
        EditorRig rig(f);
        QSignalSpy changed(f.settings.get(), &SettingsController::changed);
        f.click(u"custom-palette-confirm"_s);
        QTRY_COMPARE(f.topName(), u"appearance-settings-page"_s);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.store.writes(), QStringList());
    }

    // The mock's to-do checks itself off, and the flag survives a change of slot.
    void thePreviewTaskFlips()
    {
        AppearanceFixture f(false, {{QString(SettingsKeys::colorScheme), PrefValue(u"qinghe"_s)}});
        EditorRig rig(f);
        auto *mock = f.find<PalettePreviewMock>(u"custom-palette-preview"_s);
        auto *task = f.find<QAbstractButton>(u"custom-palette-preview-task"_s);
        QCOMPARE(task->accessibleName(), u"Tidy the desk"_s);
        QVERIFY(!mock->isTaskChecked());
        QTest::mouseClick(task, Qt::LeftButton);
        QVERIFY(mock->isTaskChecked());
        rig.selectSlot(u"highlight"_s);
        QVERIFY(mock->isTaskChecked());
        QCOMPARE(f.store.writes(), QStringList());
    }
};

VELLORA_TEST_MAIN(CustomPalettePageTest)
#include "custom_palette_page_test.moc"
