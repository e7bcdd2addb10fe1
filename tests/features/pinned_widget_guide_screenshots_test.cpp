// Pictures for review: the guide after pinning a list, for a desktop with a system tray and for one
// without (the list's link shown), over the list page; in both languages, light and night.
#include "core/async.h"
#include "features/lists/pinned_widget_guide.h"
#include "support/build_paths.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "todo_category_detail_page_fixture.h"

#include <QDir>

using namespace vellora;
using namespace vellora::test;

// Takes one picture of the guide per look row and place: a data row gives the colour scheme and
// language, and the loop runs the tray and no-tray variants. Each pass builds a page fixture, sets
// its theme, adds a list with one to-do, opens that list's page and shows the guide over it. The
// checks cover the top route's name, its visibility and the saving of the file, not the pixels.
class PinnedWidgetGuideScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pictures_data() { addScreenshotLookRows(); }

    void pictures()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        // The row's tag ends up in the file name, so it keeps one look's pictures from overwriting
        // another's.
        const QString suffix = QString::fromLatin1(QTest::currentDataTag());
        const QString folder = test::buildPath(u"/screenshots/lists-menu");
        QDir().mkpath(folder);

        for (const auto &[place, name] :
             {std::pair{PinnedListPlace::systemTray, "tray"}, std::pair{PinnedListPlace::none, "no-tray"}}) {
            // A fresh fixture per place, so the second guide is not stacked on the first, which is
            // never closed.
            ListPageFixture f(chinese, {460, 820});
            f.theme.setPalette(AppPalette::forId(scheme), false);
            f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
            const TodoCategory list = f.addList(chinese ? QStringLiteral("生活") : QStringLiteral("Home"));
            f.add(chinese ? QStringLiteral("买牛奶") : QStringLiteral("Buy milk"), list.id);
            f.open(TodoListPageKind::of(TodoListTarget::category(list.id)));
            startDetached(showPinnedWidgetGuide(f.page, chinese, place, list.id), QStringLiteral("The pin guide"));
            QTRY_COMPARE(f.topName(), QStringLiteral("pinned-widget-guide"));
            QTRY_VERIFY(f.top()->isVisible());
            // Visible does not yet mean laid out; a few event rounds let posted layout and paint
            // work run before the grab.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QVERIFY(f.window.grab().save(folder + QStringLiteral("/pinned-guide-") + QString::fromLatin1(name) + u'-'
                                         + suffix + QStringLiteral(".png")));
        }
    }
};

VELLORA_TEST_MAIN(PinnedWidgetGuideScreenshotsTest)
#include "pinned_widget_guide_screenshots_test.moc"
