// The appearance page over a real settings controller on SQLite preferences, driven through its
// widgets: the scheme tiles, the font drop-down with its custom font dialog, the text size and
// reduced motion, each stored through the controller and shown again from it.
#include "appearance_fixture.h"
#include "features/appearance/color_scheme_picker.h"
#include "features/appearance/font_controls.h"
#include "features/nimbo/nimbo_texts.h"
#include "support/test_main.h"
#include "ui/settings_section_card.h"
#include "ui/text_fields.h"
#include "ui/tool_tips.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

// Drives the appearance page with clicks and keys, one new fixture per test run, and compares the
// controller's value, the value read back from the store and what the widgets show. A change runs
// from a widget to the controller, whose changed signal makes the fixture set the theme again. The
// fixture clears its log of writes once it is set up, so an empty log means that the page itself
// stored nothing. The metatype declared here lets palette seeds be a column of test data, and it
// has to come before that use.
Q_DECLARE_METATYPE(vellora::AppPaletteSeeds)

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

namespace {

// Spelled out here, so a change to the default seeds fails the "none stored" row below.
const AppPaletteSeeds s_defaultSeeds{0xFFF7F8F5, 0xFF1B1F1C, 0xFF1F5C45, 0xFF123B2B};

// Picks an entry of the drop-down the way a user does: opens the list and clicks the row.
void chooseFont(FontFamilyDropdown *dropdown, AppFontFamilyId id)
{
    // The list is a popup that may take a moment to show, so the helper waits for it before it
    // asks for row positions.
    dropdown->showPopup();
    QAbstractItemView *list = dropdown->view();
    if (!QTest::qWaitFor([list] { return list->isVisible(); }))
        qFatal("the font list did not open");
    // The row is the id's position in allAppFontFamilyIds(), so the drop-down must list its
    // entries in that order. An id missing from that list gives -1 and with it an invalid index.
    const QModelIndex row = dropdown->model()->index(static_cast<int>(allAppFontFamilyIds().indexOf(id)), 0);
    // Scrolling comes first: visualRect() is in viewport coordinates, and a row out of view would
    // put the click outside the viewport.
    list->scrollTo(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
}

// Gives null when the dialog has no such label. The callers use the result unchecked, so they need
// the dialog itself, not the page under it.
QLabel *errorLine(QWidget *dialog)
{
    return dialog->findChild<QLabel *>(u"field-error"_s);
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the rows
// for the test it is named after.
class AppearancePageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A preset applies at once and only when it is another one; the custom tile opens the editor
    // and leaves the scheme alone.
    void presetTilesApplyAtOnceAndTheCustomTileOpensTheEditor()
    {
        AppearanceFixture f;
        AppearanceSettingsPage *page = f.openPage();
        ColorSchemePicker *picker = page->schemePicker();
        // The spy starts after the page is open, so it counts just the changes made by the clicks
        // below.
        QSignalSpy changed(f.settings.get(), &SettingsController::changed);
        // Nothing was stored, so douban is the starting scheme and the first click below chooses
        // the current one again.
        QVERIFY(picker->tile(AppColorSchemeId::douban)->isChecked());

        f.click(u"appearance-scheme-douban"_s);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.store.writes(), QStringList());

        f.click(u"appearance-scheme-night"_s);
        QCOMPARE(f.settings->colorSchemeId(), AppColorSchemeId::night);
        QCOMPARE(f.stored(SettingsKeys::colorScheme), PrefValue(u"night"_s));
        QTRY_VERIFY(picker->tile(AppColorSchemeId::night)->isChecked());
        QVERIFY(!picker->tile(AppColorSchemeId::douban)->isChecked());
        // The app re-themed from the controller, the page with it.
        QCOMPARE(currentAppPalette().schemeId, AppColorSchemeId::night);

        // By keyboard: a tile takes the focus and Space chooses it.
        ColorSchemeTile *sky = picker->tile(AppColorSchemeId::sky);
        sky->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sky, Qt::Key_Space);
        QCOMPARE(f.settings->colorSchemeId(), AppColorSchemeId::sky);

        // Drops the writes made for night and sky, so the empty list below speaks for the custom
        // tile alone.
        f.store.clearWrites();
        f.click(u"appearance-custom-palette"_s);
        QTRY_COMPARE(f.topName(), u"custom-palette-page"_s);
        QCOMPARE(f.settings->colorSchemeId(), AppColorSchemeId::sky);
        QCOMPARE(f.store.writes(), QStringList());
        // The appearance page stays on the stack under the editor, so the picker can still be
        // asked.
        QVERIFY(!picker->tile(AppColorSchemeId::custom)->isChecked());
    }

    // The tiles are named for screen readers by the scheme's name, with its description.
    void theTilesSpeakTheirNames_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("zh") << true << u"青禾夜色"_s << u"墨黑为主"_s;
        QTest::newRow("en") << false << u"Qinghe Night"_s << u"Black night mode"_s;
    }
    void theTilesSpeakTheirNames()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, name);
        QFETCH(QString, description);
        AppearanceFixture f(chinese);
        ColorSchemeTile *night = f.openPage()->schemePicker()->tile(AppColorSchemeId::night);
        QCOMPARE(night->accessibleName(), name);
        QCOMPARE(night->accessibleDescription(), description);
        QVERIFY(night->isCheckable());
        // Testing the bit accepts any policy that includes Tab, Qt::StrongFocus among them.
        QVERIFY(night->focusPolicy() & Qt::TabFocus);
    }

    // The custom tile shows the stored seeds, or the default ones before any were stored.
    void theCustomTilePreviewsTheStoredSeeds_data()
    {
        QTest::addColumn<bool>("storeSeeds");
        QTest::addColumn<AppPaletteSeeds>("expected");
        // Each of the four seeds differs from its default, so a tile that ignored the store would
        // fail this row.
        const AppPaletteSeeds mine{0xFF202020, 0xFFEEEEEE, 0xFFFF8800, 0xFF3366FF};
        QTest::newRow("none stored") << false << s_defaultSeeds;
        QTest::newRow("stored") << true << mine;
    }
    void theCustomTilePreviewsTheStoredSeeds()
    {
        QFETCH(bool, storeSeeds);
        QFETCH(AppPaletteSeeds, expected);
        QHash<QString, PrefValue> stored;
        if (storeSeeds)
            stored.insert(QString(SettingsKeys::customPalette), seedsValue(expected));
        AppearanceFixture f(true, stored);
        ColorSchemeTile *custom = f.openPage()->schemePicker()->tile(AppColorSchemeId::custom);
        // The tile holds a whole palette, so it is turned back into seeds before the comparison.
        QCOMPARE(AppPaletteSeeds::fromPalette(custom->tilePalette()), expected);
    }

    // "Custom" with no stored name opens the dialog; cancelling it changes nothing, the drop-down
    // included. A name with spaces around it is stored trimmed and names the entry; an empty one
    // is refused in the dialog; "Custom" while current opens the dialog again with the name.
    void theCustomFontGoesThroughTheDialog()
    {
        // Starting from serif and not from the default shows that a cancel restores the previous
        // family and does not just reset it.
        AppearanceFixture f(true, {{QString(SettingsKeys::fontFamilyId), PrefValue(u"serif"_s)}});
        FontFamilyDropdown *dropdown = f.openPage()->fontDropdown();
        QCOMPARE(dropdown->currentText(), u"衬线"_s);
        QCOMPARE(dropdown->itemText(5), u"自定义"_s);

        chooseFont(dropdown, AppFontFamilyId::custom);
        QTRY_COMPARE(f.topName(), u"appearance-font-custom-dialog"_s);
        auto *field = f.find<QLineEdit>(u"appearance-font-custom-field"_s);
        QCOMPARE(field->text(), QString());
        QTRY_VERIFY(field->hasFocus());
        f.click(u"appearance-font-custom-cancel"_s);
        QTRY_COMPARE(f.topName(), u"appearance-settings-page"_s);
        QCOMPARE(f.settings->fontFamilyId(), AppFontFamilyId::serif);
        // The custom row was clicked, so the drop-down has to be back on serif as well as the
        // controller.
        QCOMPARE(dropdown->shownFamily(), AppFontFamilyId::serif);
        QCOMPARE(dropdown->currentText(), u"衬线"_s);
        QCOMPARE(f.store.writes(), QStringList());

        chooseFont(dropdown, AppFontFamilyId::custom);
        QTRY_COMPARE(f.topName(), u"appearance-font-custom-dialog"_s);
        // The second dialog has its own field, so the pointer from the cancelled one must not be
        // used again.
        field = f.find<QLineEdit>(u"appearance-font-custom-field"_s);
        QWidget *dialog = f.top();
        // Three spaces trim to an empty name, so this is refused like an empty field.
        field->setText(u"   "_s);
        f.click(u"appearance-font-custom-confirm"_s);
        QCOMPARE(errorLine(dialog)->text(), u"请输入字体名"_s);
        QVERIFY(errorLine(dialog)->isVisible());
        QCOMPARE(f.topName(), u"appearance-font-custom-dialog"_s);
        QCOMPARE(f.store.writes(), QStringList());

        // The outer spaces go and the inner one stays: "Foo Sans" is stored.
        field->setText(u"  Foo Sans  "_s);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(f.topName(), u"appearance-settings-page"_s);
        QCOMPARE(f.settings->fontFamilyId(), AppFontFamilyId::custom);
        QCOMPARE(f.stored(SettingsKeys::customFontFamily), PrefValue(u"Foo Sans"_s));
        QCOMPARE(f.stored(SettingsKeys::fontFamilyId), PrefValue(u"custom"_s));
        QTRY_COMPARE(dropdown->currentText(), u"Foo Sans"_s);
        QCOMPARE(dropdown->itemText(5), u"Foo Sans"_s);
        // families() is a list, so startsWith() compares its whole first entry. Fallback families
        // may follow it, and the font need not be installed, since QFont keeps the requested name.
        QVERIFY(dropdown->itemData(5, Qt::FontRole).value<QFont>().families().startsWith(u"Foo Sans"_s));

        // Custom again, while current: the dialog comes back with the stored name.
        chooseFont(dropdown, AppFontFamilyId::custom);
        QTRY_COMPARE(f.topName(), u"appearance-font-custom-dialog"_s);
        QCOMPARE(f.find<QLineEdit>(u"appearance-font-custom-field"_s)->text(), u"Foo Sans"_s);
        QTest::keyClick(f.top(), Qt::Key_Escape);
        QTRY_COMPARE(f.topName(), u"appearance-settings-page"_s);
        QCOMPARE(dropdown->currentText(), u"Foo Sans"_s);

        // Another family by keyboard, from the drop-down itself.
        dropdown->setFocus();
        // Custom is row 5, so one step up is row 4, mono. It applies without the list being
        // opened.
        QTest::keyClick(dropdown, Qt::Key_Up);
        QCOMPARE(f.settings->fontFamilyId(), AppFontFamilyId::mono);
        QCOMPARE(f.stored(SettingsKeys::fontFamilyId), PrefValue(u"mono"_s));
    }

    void theEmptyFontNameIsRefusedInEnglishToo()
    {
        AppearanceFixture f(false);
        FontFamilyDropdown *dropdown = f.openPage()->fontDropdown();
        QCOMPARE(dropdown->currentText(), u"System default"_s);
        chooseFont(dropdown, AppFontFamilyId::custom);
        QTRY_COMPARE(f.topName(), u"appearance-font-custom-dialog"_s);
        f.click(u"appearance-font-custom-confirm"_s);
        // f.top() is still the dialog here, because a refused name does not close it.
        QCOMPARE(errorLine(f.top())->text(), u"Enter a font name"_s);
        QCOMPARE(f.settings->fontFamilyId(), AppFontFamilyId::system);
    }

    // Each entry is drawn in its own family.
    void theFontEntriesUseTheirOwnFonts()
    {
        AppearanceFixture f;
        FontFamilyDropdown *dropdown = f.openPage()->fontDropdown();
        // The loop below dereferences the resolved family, so only ids that resolve to one belong
        // in this list.
        for (AppFontFamilyId id : {AppFontFamilyId::serif, AppFontFamilyId::mono, AppFontFamilyId::handwriting}) {
            const AppFontSpec resolved = AppTypography::resolveFontSpec(id);
            const QFont font =
                dropdown->itemData(static_cast<int>(allAppFontFamilyIds().indexOf(id)), Qt::FontRole).value<QFont>();
            QCOMPARE(font.families().first(), *resolved.fontFamily);
        }
    }

    void theTextSizeShowsAndResetsTheScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("resettable");
        QTest::newRow("1.0") << 1.0 << u"100%"_s << false;
        QTest::newRow("1.25") << 1.25 << u"125%"_s << true;
        // 1.15 × 100 is 114.99…, shown as 115.
        QTest::newRow("1.15") << 1.15 << u"115%"_s << true;
        QTest::newRow("0.8") << 0.8 << u"80%"_s << true;
    }
    void theTextSizeShowsAndResetsTheScale()
    {
        QFETCH(double, scale);
        QFETCH(QString, label);
        QFETCH(bool, resettable);
        AppearanceFixture f(true, {{QString(SettingsKeys::fontScale), PrefValue(scale)}});
        f.openPage();
        auto *value = f.find<QLabel>(u"appearance-font-scale-value"_s);
        auto *reset = f.find<QPushButton>(u"appearance-font-scale-reset"_s);
        auto *slider = f.find<QSlider>(u"appearance-font-scale-slider"_s);
        QCOMPARE(value->text(), label);
        QCOMPARE(reset->isEnabled(), resettable);
        // The slider counts steps of 0.05 from 0.8: 1.0 is 4, 1.25 is 9 and 0.8 is 0. For 1.15 the
        // division falls just short of 7, so it is rounded and not cut off.
        QCOMPARE(slider->value(), static_cast<int>(std::lround((scale - 0.8) / 0.05)));
        // At 1.0 the reset button is disabled, and the fixture's click() ends the run on a
        // disabled button.
        if (!resettable)
            return;
        f.click(u"appearance-font-scale-reset"_s);
        QTRY_COMPARE(value->text(), u"100%"_s);
        QCOMPARE(f.stored(SettingsKeys::fontScale), PrefValue(1.0));
        QVERIFY(!reset->isEnabled());
        // Position 4 is 0.8 + 4 × 0.05, the scale of 1.0.
        QCOMPARE(slider->value(), 4);
    }

    // The slider runs from 0.8 to 1.6, one key a step of 0.05; the sample follows the app's scale.
    void theSliderStepsTheScale()
    {
        AppearanceFixture f;
        f.openPage();
        auto *slider = f.find<QSlider>(u"appearance-font-scale-slider"_s);
        auto *value = f.find<QLabel>(u"appearance-font-scale-value"_s);
        auto *sample = f.find<QLabel>(u"appearance-font-scale-preview"_s);
        // Taken at scale 1.0, before any key, to be compared with the size at 1.6.
        const double sampleSize = sample->font().pointSizeF();
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        // QCOMPARE compares doubles with a small tolerance, so a rounding error in 0.8 + 5 × 0.05
        // does not matter.
        QCOMPARE(f.settings->fontScale(), 1.05);
        QTRY_COMPARE(value->text(), u"105%"_s);
        // End goes to the slider's maximum, 16 steps above 0.8, and Home below goes back to step
        // 0.
        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(f.settings->fontScale(), 1.6);
        QCOMPARE(f.stored(SettingsKeys::fontScale), PrefValue(1.6));
        QTRY_VERIFY(sample->font().pointSizeF() > sampleSize);
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(f.settings->fontScale(), 0.8);
        QCOMPARE(value->text(), u"80%"_s);
        QVERIFY(sample->text().contains(nimboNameOf(true, f.settings->nimboPreferences())));
    }

    void reduceMotionIsASwitchRow()
    {
        AppearanceFixture f;
        f.openPage();
        auto *row = f.find<SettingsTile>(u"appearance-reduce-motion"_s);
        QCOMPARE(row->title(), u"减少动效"_s);
        QVERIFY(!row->isChecked());
        // click() looks the same name up as a QAbstractButton, so the row itself has to be one.
        f.click(u"appearance-reduce-motion"_s);
        QVERIFY(f.settings->reduceMotion());
        QCOMPARE(f.stored(SettingsKeys::reduceMotion), PrefValue(true));
        QVERIFY(row->isChecked());
    }

    // A language change renames everything in place.
    void theTextsFollowTheLanguage()
    {
        AppearanceFixture f;
        AppearanceSettingsPage *page = f.openPage();
        // The language changes while the page is open, and the page pointer from before is used
        // on.
        f.scope.setLocalizations(AppLocalizations::english());
        // This first text is polled for. The later ones are compared at once, so they must have
        // changed by then.
        QTRY_COMPARE(page->fontDropdown()->currentText(), u"System default"_s);
        QCOMPARE(page->schemePicker()->tile(AppColorSchemeId::custom)->accessibleName(), u"Custom"_s);
        // The prefix is 13 characters long, the space after the dot included. The rest of the
        // sample is left open.
        QCOMPARE(f.find<QLabel>(u"appearance-font-scale-preview"_s)->text().left(13), u"Plumo List · "_s);
        auto *tip = f.find<InfoTip>(u"appearance-font-size-tip"_s);
        QVERIFY(tip->accessibleName().startsWith(u"Scale the whole app's text size"_s));
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in a source
// file and not in a header.
VELLORA_TEST_MAIN(AppearancePageTest)
#include "appearance_page_test.moc"
