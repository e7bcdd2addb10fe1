// The appearance page over a real root, reached from the home page's drawer by mouse and by
// keyboard: a scheme chosen there goes to the window's frame.
#include "app/root_fixture.h"
#include "app/vellora_app.h"
#include "data/local/onboarding_local_store.h"
#include "features/appearance/appearance_settings_page.h"
#include "features/appearance/color_scheme_picker.h"
#include "features/home/home_profile_drawer.h"
#include "features/home/todo_list_page.h"
#include "features/startup/app_screens.h"
#include "features/startup/startup_gate.h"
#include "support/navigator_window.h"
#include "support/test_main.h"

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

// Opens the appearance page twice on one navigator and goes back to the home page with Escape
// after each visit. The settings live in a memory store, and the startup gate is the root page, so
// a depth of 1 means that the pushed page is gone and the drawer can be opened again. The second
// visit chooses a scheme, which is looked for in the settings first and then in the last frame the
// root's view received.
class AppearanceEntryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theDrawerEntryOpensThePage()
    {
        NavigatorWindow window{{420, 760}};
        RootFixture root(RootFixture::Store::memory, {{QString(kOnboardingCompletedKey), PrefValue(true)}});
        root.screens = appScreens(window.navigator, [&root]() -> VelloraApp * { return root.root.get(); });
        root.startAndSettle();
        root.settings().setReduceMotion(true);
        auto *gate = makeStartupGate(*root.root);
        window.navigator->setRootPage(gate);
        QTRY_VERIFY(window.findChild<TodoListPage *>());
        auto *home = window.findChild<TodoListPage *>();
        // The top route is looked up on every call, because the QTRY macros evaluate it again
        // while routes are pushed and popped.
        const auto top = [&window] { return window.navigator->currentRoute()->content(); };

        // By mouse.
        home->openDrawer();
        QTRY_VERIFY(home->isDrawerVisible());
        QTest::mouseClick(home->drawer()->entry(u"home-appearance-entry"_s), Qt::LeftButton);
        QTRY_COMPARE(top()->objectName(), u"appearance-settings-page"_s);
        QTRY_VERIFY(top()->isVisible());
        QTest::keyClick(top(), Qt::Key_Escape);
        QTRY_COMPARE(window.navigator->depth(), 1);

        // By keyboard, then a scheme chosen with the keys.
        home->openDrawer();
        QTRY_VERIFY(home->isDrawerVisible());
        QAbstractButton *entry = home->drawer()->entry(u"home-appearance-entry"_s);
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Space);
        QTRY_COMPARE(top()->objectName(), u"appearance-settings-page"_s);
        auto *page = qobject_cast<AppearanceSettingsPage *>(top());
        QTRY_VERIFY(page->isVisible());
        ColorSchemeTile *night = page->schemePicker()->tile(AppColorSchemeId::night);
        QWidget *focused = nullptr;
        // Twenty Tab presses are the limit, so a tile outside the tab order fails the comparison
        // below instead of looping for ever. With no focused widget yet, the key goes to the page.
        for (int i = 0; i < 20 && focused != night; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page, Qt::Key_Tab);
            focused = QApplication::focusWidget();
        }
        QCOMPARE(focused, night);
        QTest::keyClick(night, Qt::Key_Space);
        QCOMPARE(root.settings().colorSchemeId(), AppColorSchemeId::night);
        // The root hands the new palette to the window's frame.
        QTRY_COMPARE(root.view.lastFrame().palette.schemeId, AppColorSchemeId::night);
        QTest::keyClick(night, Qt::Key_Escape);
        QTRY_COMPARE(window.navigator->depth(), 1);
    }
};

VELLORA_TEST_MAIN(AppearanceEntryTest)
#include "appearance_entry_test.moc"
