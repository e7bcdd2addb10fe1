// The Nimbo settings page and the shared Nimbo dialogs as a user sees them, light and night,
// Chinese and English: the empty page with the intro and the guide banner, the page with Workers,
// the name dialog, the Worker chooser and the note dialog.
#include "features/nimbo/nimbo_note_dialog.h"
#include "features/nimbo/nimbo_settings_page.h"
#include "features/nimbo/nimbo_worker_chooser.h"
#include "nimbo_fixture.h"
#include "support/focus_pictures.h"
#include "support/test_main.h"
#include "ui/text_fields.h"

#include <QApplication>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

class NimboScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QApplication::setFont(QFont()); }

    void screens_data() { addScreenshotRows(); }

    void screens()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        NimboFixture f(chinese);
        f.theme.setPalette(AppPalette::forId(scheme), false);
        f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        const auto text = [chinese](const char *zh, const char *en) { return QString::fromUtf8(chinese ? zh : en); };

        // The first visit: the question, then the intro and the guide banner over an empty list.
        auto *page = new NimboSettingsPage(
            {.workers = &f.settings->workers(),
             .nimbo = &f.settings->nimboPreferences(),
             .account = &f.settings->account(),
             .localization = &f.scope,
             .clock = &f.clock,
             .checkStatus = [](std::optional<QString>) -> QCoro::Task<bool> { co_return true; },
             .deleteWorker = [](NimboWorker) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }});
        auto pushed = start(f.window.navigator->push<std::monostate>(page));
        QTRY_COMPARE(f.topName(), u"yes-no-dialog"_s);
        f.saveScreenshot(u"setup-question-"_s + tag);
        saveFocusTour(f.window, u"nimbo"_s, u"setup-question-"_s + tag);
        f.click(u"worker-setup-tips-yes"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);
        f.saveScreenshot(u"page-empty-"_s + tag);

        f.click(u"nimbo-name-tile"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-name-dialog"_s);
        // Typed text as the user's own input (QTest types ASCII only).
        f.find<TextField>(u"nimbo-name-field"_s)->insert(text("小云", "Sky"));
        f.saveScreenshot(u"name-dialog-"_s + tag);
        f.click(u"nimbo-name-cancel"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);

        const NimboWorker mac = f.addWorker(text("书房 Mac", "Study Mac"), u"/home/me/projects/vellora"_s);
        const NimboWorker studio =
            f.addWorker(text("工作室", "Studio"), std::nullopt, true, NimboAgentProvider::cursorAgent);
        const NimboWorker laptop = f.addWorker(text("笔记本", "Laptop"), u"/home/me/notes"_s);
        f.heartbeat(mac, {u"t1"_s, u"t2"_s});
        f.presence(studio, NimboWorkerPresence::onlineIdle);
        Q_UNUSED(laptop);
        f.saveScreenshot(u"page-workers-"_s + tag);
        saveFocusTour(f.window, u"nimbo"_s, u"page-workers-"_s + tag);

        auto choosing = start(chooseNimboWorkerForQueue(page, f.settings->workers(), f.clock));
        QTRY_COMPARE(f.topName(), u"nimbo-worker-chooser"_s);
        f.saveScreenshot(u"chooser-"_s + tag);
        f.clickOutside();
        QTRY_VERIFY(choosing.done());

        auto noting =
            start(showNimboNoteDialog(page, text("给正在执行的任务补一句", "Add a note to the running task")));
        QTRY_COMPARE(f.topName(), u"nimbo-steer-dialog"_s);
        f.saveScreenshot(u"note-dialog-"_s + tag);
        f.find<TextArea>(u"nimbo-steer-field"_s)
            ->insertPlainText(text("登录页先用深色", "Use the dark theme on the login page first"));
        f.saveScreenshot(u"note-dialog-typed-"_s + tag);
        f.click(u"nimbo-steer-cancel"_s);
        QTRY_VERIFY(noting.done());

        // A wide window centres the page's column.
        f.window.resize(1100, 820);
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);
        f.saveScreenshot(u"page-workers-wide-"_s + tag);
    }
};

VELLORA_TEST_MAIN(NimboScreenshotsTest)
#include "nimbo_screenshots_test.moc"
