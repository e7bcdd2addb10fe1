// Pictures of the appearance screens to look at (build/screenshots/appearance/): the page in light
// and night, Chinese and English, the palette editor with a light and a dark draft, the custom font
// dialog with its error and the mood sheet collapsed and expanded.
#include "appearance_fixture.h"
#include "features/appearance/font_controls.h"
#include "features/appearance/mood_avatar_picker.h"
#include "support/build_paths.h"
#include "support/focus_pictures.h"
#include "support/test_main.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

// Puts the appearance screens into chosen states and saves a picture of each under a name ending
// in the data row's tag. A test hands its language and preferences to an AppearanceFixture before
// anything opens, then drives the screen with clicks and keys. Where a click or key brings up
// another screen, the test waits for that screen's name on top before going on, because a picture
// taken earlier would show the screen below. The comparisons guard the path to the picture; the
// look itself is left to the person viewing it.
class AppearanceScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thePage_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("scale");
        QTest::newRow("zh-light") << true << u"douban"_s << QSize(480, 1240) << 1.15;
        QTest::newRow("en-light") << false << u"qinghe"_s << QSize(480, 1240) << 1.0;
        QTest::newRow("zh-night") << true << u"night"_s << QSize(480, 1240) << 1.15;
        QTest::newRow("en-night") << false << u"night"_s << QSize(480, 1240) << 1.0;
        QTest::newRow("zh-wide") << true << u"sakura"_s << QSize(1100, 900) << 1.15;
    }
    void thePage()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, scheme);
        QFETCH(QSize, size);
        QFETCH(double, scale);
        // The stored family only names a font together with the "custom" id, so both preferences
        // are set as a pair. They go in through the constructor, before openPage() builds the page
        // from them.
        AppearanceFixture f(chinese,
                            {{QString(SettingsKeys::colorScheme), PrefValue(scheme)},
                             {QString(SettingsKeys::fontFamilyId), PrefValue(u"custom"_s)},
                             {QString(SettingsKeys::customFontFamily), PrefValue(u"DejaVu Serif"_s)},
                             {QString(SettingsKeys::fontScale), PrefValue(scale)}},
                            size);
        f.openPage();
        // The row's tag keeps the pictures apart: "zh-light" is saved as "page-zh-light".
        f.saveScreenshot(u"page-"_s + QString::fromLatin1(QTest::currentDataTag()));
        test::saveFocusTour(f.window, u"appearance"_s, u"page-"_s + QString::fromLatin1(QTest::currentDataTag()));
    }

    void theFontListOpen()
    {
        AppearanceFixture f(true, {{QString(SettingsKeys::fontFamilyId), PrefValue(u"custom"_s)},
                                   {QString(SettingsKeys::customFontFamily), PrefValue(u"DejaVu Serif"_s)}});
        FontFamilyDropdown *dropdown = f.openPage()->fontDropdown();
        dropdown->showPopup();
        QTRY_VERIFY(dropdown->view()->isVisible());
        // The open list sits in a top-level widget separate from the fixture's window, so a grab
        // of f.window would miss it. This test therefore takes and saves its picture itself.
        QWidget *popup = dropdown->view()->window();
        QCoreApplication::processEvents();
        // Saving a pixmap does not create missing folders, so the folder has to exist before the
        // next line.
        QDir().mkpath(test::buildPath(u"/screenshots/appearance"));
        QVERIFY(popup->grab().save(test::buildPath(u"/screenshots/appearance/font-list.png")));
        VELLORA_VERIFY_NOTHING_CUT(*popup, QStringLiteral("appearance/font-list"));
        dropdown->hidePopup();
    }

    void theEditor_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("zh-light") << true << u"qinghe"_s;
        QTest::newRow("en-dark") << false << u"night"_s;
    }
    void theEditor()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, scheme);
        AppearanceFixture f(chinese, {{QString(SettingsKeys::colorScheme), PrefValue(scheme)}}, {480, 1000});
        f.openPage();
        f.click(u"appearance-custom-palette"_s);
        // The slot, preview and hue controls belong to the editor, so it has to be on top before
        // they are looked up.
        QTRY_COMPARE(f.topName(), u"custom-palette-page"_s);
        f.click(u"custom-palette-slot-accent"_s);
        f.click(u"custom-palette-preview-task"_s);
        // The focus is set after the two clicks, so neither of them can take it away from the hue
        // bar before the picture.
        f.find<QWidget>(u"custom-palette-hue"_s)->setFocus();
        f.saveScreenshot(u"editor-"_s + QString::fromLatin1(QTest::currentDataTag()));
    }

    void theFontDialogWithItsError_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("zh") << true;
        QTest::newRow("en") << false;
    }
    void theFontDialogWithItsError()
    {
        QFETCH(bool, chinese);
        AppearanceFixture f(chinese);
        FontFamilyDropdown *dropdown = f.openPage()->fontDropdown();
        dropdown->setFocus();
        // End jumps to the last entry without opening the list; choosing that entry is what brings
        // up the dialog awaited below.
        QTest::keyClick(dropdown, Qt::Key_End);
        QTRY_COMPARE(f.topName(), u"appearance-font-custom-dialog"_s);
        // No font is stored for this fixture and nothing is typed, so confirm meets the dialog
        // just as it opened.
        f.click(u"appearance-font-custom-confirm"_s);
        f.saveScreenshot(u"font-dialog-"_s + QString::fromLatin1(QTest::currentDataTag()));
    }

    void theMoodSheet_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("scheme");
        // No step of the test expands the sheet. The two rows differ in the stored avatar and the
        // scheme, so the state the sheet opens in has to follow from these.
        QTest::newRow("collapsed") << u"rain"_s << u"douban"_s;
        QTest::newRow("expanded-night") << u"coffee"_s << u"night"_s;
    }
    void theMoodSheet()
    {
        QFETCH(QString, current);
        QFETCH(QString, scheme);
        AppearanceFixture f(true, {{QString(SettingsKeys::profileAvatarId), PrefValue(current)},
                                   {QString(SettingsKeys::colorScheme), PrefValue(scheme)}});
        // The fixture is passed as a parameter because a coroutine keeps its parameters in its own
        // frame, while captures stay in the lambda object. The returned true merely gives
        // Started<bool> a value.
        auto showing = [](AppearanceFixture *fx) -> QCoro::Task<bool> {
            co_await showMoodAvatarPickerSheet(fx->window.firstPage, fx->settings->appearance(), fx->clock);
            co_return true;
        };
        // The coroutine stays suspended while the sheet is up, so the test can go on working with
        // the open sheet.
        Started<bool> closed = start(showing(&f));
        QTRY_COMPARE(f.topName(), u"mood-avatar-sheet"_s);
        f.saveScreenshot(u"mood-"_s + QString::fromLatin1(QTest::currentDataTag()));
        test::saveFocusTour(f.window, u"appearance"_s, u"mood-"_s + QString::fromLatin1(QTest::currentDataTag()));
        QTest::keyClick(f.top(), Qt::Key_Escape);
        // Waits until the coroutine has run past its co_await. It holds a pointer to f, so it has
        // to finish before f is destroyed at the end of the test.
        QTRY_VERIFY(closed.done());
    }
};

VELLORA_TEST_MAIN(AppearanceScreenshotsTest)
#include "appearance_screenshots_test.moc"
