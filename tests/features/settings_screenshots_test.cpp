// The settings hub, its notification page and the archive sheet opened from it, as a user sees
// them: light and night, Chinese and English, narrow and wide.
#include "application/state/todo_controller.h"
#include "core/typography.h"
#include "settings_fixture.h"
#include "support/focus_pictures.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "ui/theme_manager.h"

#include <QApplication>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

// One data-driven test walks a single window through the settings screens, so each picture depends
// on the steps before it; a wait that fails ends the row and drops its later pictures.
class SettingsScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Puts the default application font back after each row, so that no row inherits a font set in
    // the one before.
    void cleanup() { QApplication::setFont(QFont()); }

    void screens_data() { addScreenshotLookRows(); }

    void screens()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        ThemeManager theme{AppPalette::forId(scheme)};
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        SettingsFixture f(chinese);
        const auto shot = [&f, &tag](const QString &name) { saveScreenshot(f.window, u"settings"_s, name + tag); };

        TodoController &todos = f.root.todos();
        for (const QString &title : {chinese ? u"整理季度报告"_s : u"Tidy the quarterly report"_s,
                                     chinese ? u"预约体检"_s : u"Book a health check"_s}) {
            const Todo todo = *todos.create(NewTodo{.title = title});
            todos.toggleCompleted(todo);
            todos.archive(*todos.todoById(todo.id));
        }
        // Both titles must have reached the archive list, since the sheet pictured last shows it.
        QTRY_COMPARE(f.root.root->coldArchiveController().archivedTodos().size(), 2);

        QVERIFY(f.openHub());
        shot(u"hub-"_s);
        saveFocusTour(f.window, u"settings"_s, u"hub-"_s + tag);
        f.window.resize(1000, 760);
        // Waits until the page has taken the new width; a picture taken sooner could show the old
        // layout.
        QTRY_COMPARE(f.top()->width(), 1000);
        shot(u"hub-wide-"_s);
        f.window.resize(420, 760);
        QTRY_COMPARE(f.top()->width(), 420);

        QVERIFY(f.openNotifications());
        shot(u"notifications-"_s);
        QTest::keyClick(f.top(), Qt::Key_Escape);
        // The archive entry is clicked next and belongs to the settings page, so that page must be
        // on top again first.
        QVERIFY(f.waitForTop(u"settings-page"_s));

        f.click(u"settings-archived-entry"_s);
        QVERIFY(f.waitForTop(u"todo-archive-sheet"_s));
        shot(u"archive-sheet-"_s);
    }
};

VELLORA_TEST_MAIN(SettingsScreenshotsTest)
#include "settings_screenshots_test.moc"
