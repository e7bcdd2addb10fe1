// The Worker screens of the Nimbo settings page as a user sees them, light and night, Chinese and
// English: two Worker cards, the Worker dialog with an error, a new Worker's self-check and the
// execution log viewer with two sessions.
#include "data/nimbo_workspace_fixture.h"
#include "domain/nimbo/nimbo_session_mailbox.h"
#include "features/nimbo/nimbo_log_viewer.h"
#include "features/nimbo/nimbo_settings_page.h"
#include "features/nimbo/nimbo_worker_tile.h"
#include "nimbo_fixture.h"
#include "support/build_paths.h"
#include "support/fake_workspace_channel.h"
#include "support/focus_pictures.h"
#include "support/test_main.h"
#include "ui/text_fields.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

namespace {

const QHash<QString, PrefValue> s_answered{{QString(SettingsKeys::workerSetupPromptAnswered), PrefValue(true)}};

// Reads a log fixture from the source tree. The name is taken as Latin-1, so it has to stay plain
// ASCII like the names passed below.
QByteArray agentLog(const char *name)
{
    return readFileBytes(sourcePath(u"/tests/domain/fixtures/nimbo/") + QLatin1StringView(name));
}

} // namespace

// Each data row runs one long scenario on a single page: the log files are written first, then the
// page is pushed, two Workers are added, and each dialog is opened, pictured and closed before the
// next one.
class NimboWorkersScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every data row, even a failed one, so it does not depend on
    // screens() reaching its end.
    void cleanup() { QApplication::setFont(QFont()); }

    // The rows must supply the columns "scheme" and "chinese", which screens() fetches by name.
    void screens_data() { addScreenshotRows(); }

    void screens()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        // Ends every picture name, so rows with different tags do not overwrite each other's
        // pictures.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        NimboFixture f(chinese, s_answered, {1000, 760});
        f.theme.setPalette(AppPalette::forId(scheme), false);
        f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        const auto text = [chinese](const char *zh, const char *en) { return QString::fromUtf8(chinese ? zh : en); };

        NimboWorkspace ws;
        QByteArray withoutHeader = agentLog("codex_exec.log");
        // Drops everything through the first newline: for "a\nb" the index is 1 and mid(2) leaves
        // "b". Without a newline the index is -1 and mid(0) keeps the whole log.
        withoutHeader = withoutHeader.mid(withoutHeader.indexOf('\n') + 1);
        // Both alpha logs share this folder, so the three files written here make up two sessions,
        // the count the viewer is checked for below.
        const QString alpha = u"sessions/"_s + NimboSessionMailbox::encodeSessionSegment(u"thr-alpha"_s) + u"/logs/"_s;
        ws.write(alpha + u"7-100.log"_s, agentLog("codex_exec.log"));
        ws.write(alpha + u"7-200.log"_s, agentLog("codex_appserver.log"));
        ws.write(u"sessions/"_s + NimboSessionMailbox::encodeSessionSegment(u"thr-beta"_s) + u"/logs/8-100.log"_s,
                 withoutHeader);

        MethodChannelRegistry channels;
        FakeWorkspaceChannel channel(channels);
        // The host's answer names the same folder that the first Worker stores as its
        // workspacePath.
        channel.reply(u"beginAccess"_s, MethodResult::value(ws.path()));
        auto *page = new NimboSettingsPage(
            {.workers = &f.settings->workers(),
             .nimbo = &f.settings->nimboPreferences(),
             .account = &f.settings->account(),
             .channels = &channels,
             .localization = &f.scope,
             .clock = &f.clock,
             .checkStatus = [](std::optional<QString>) -> QCoro::Task<bool> { co_return true; },
             .deleteWorker = [](NimboWorker) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
             .releaseWorkerTasks = [](NimboWorker) -> QCoro::Task<int> { co_return 0; }});
        // Stays pending while the page is on the navigator; its end is awaited in the last line.
        auto pushed = start(f.window.navigator->push<std::monostate>(page));
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);

        NimboWorkerEdit online{.name = text("书房 Mac", "Study Mac"),
                               .systemPrompt = u"你是认真的助手。"_s,
                               .agentProvider = NimboAgentProvider::codex,
                               .workspacePath = ws.path()};
        QVERIFY(f.settings->upsertNimboWorker(online));
        // Read before the second Worker is added, while the last entry is still the one just
        // stored.
        const NimboWorker mac = f.settings->nimboWorkers().constLast();
        // The name the system gives a first Worker, stored in Chinese and said in English here.
        const NimboWorker laptop = f.addWorker(u"默认 Worker"_s, u"/home/me/notes"_s);
        // Only this Worker gets a heartbeat, so the two cards are pictured with different input.
        f.heartbeat(mac, {u"t1"_s});
        f.saveScreenshot(u"workers-"_s + tag);
        test::saveFocusTour(f.window, u"nimbo"_s, u"workers-"_s + tag);

        // The dialog refusing an enabled Worker without a folder.
        f.click(u"nimbo-add-worker"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-worker-editor"_s);
        f.find<TextField>(u"nimbo-worker-name-field"_s)->insert(text("工作室", "Studio"));
        f.click(u"nimbo-worker-save"_s);
        QTRY_VERIFY(f.find<QLabel>(u"nimbo-worker-error"_s)->isVisible());
        f.saveScreenshot(u"worker-dialog-error-"_s + tag);
        f.click(u"nimbo-worker-cancel"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);

        // A new Worker's self-check.
        QVERIFY(page->workerTile(laptop.id));
        // The page and the Worker are parameters, not captures: a coroutine copies its parameters
        // into its frame, while captures would die with the temporary lambda at the end of this
        // statement.
        auto checks = start([](QPointer<NimboSettingsPage> on, NimboWorker worker) -> QCoro::Task<bool> {
            co_await on->openWorkerChecks(worker);
            co_return true;
        }(page, laptop));
        QTRY_COMPARE(f.topName(), u"nimbo-worker-checks"_s);
        f.saveScreenshot(u"self-check-new-"_s + tag);
        f.click(u"nimbo-checks-cancel"_s);
        // The check flow has to finish before the log viewer is opened on the same page.
        QTRY_VERIFY(checks.done());

        // The log viewer with two sessions, the first one open.
        auto logs = start([](QPointer<NimboSettingsPage> on, NimboWorker worker) -> QCoro::Task<bool> {
            co_await on->openWorkerLogs(worker);
            co_return true;
        }(page, mac));
        QTRY_COMPARE(f.topName(), u"nimbo-log-viewer"_s);
        QTRY_COMPARE(f.find<QListWidget>(u"nimbo-logs-sessions"_s)->count(), 2);
        // The session list can be filled before the rounds are shown, so the picture waits for
        // both.
        QTRY_VERIFY(f.find(u"nimbo-logs-rounds-scroll"_s)->isVisible());
        f.saveScreenshot(u"log-viewer-"_s + tag);
        f.click(u"nimbo-logs-back"_s);
        QTRY_VERIFY(logs.done());

        // The page borrows channels by pointer, and channels is destroyed before f, which holds
        // the window. The route therefore has to end while all of them still exist.
        f.window.navigator->popUntilFirst(Transition::instant);
        QTRY_VERIFY(pushed.done());
    }
};

VELLORA_TEST_MAIN(NimboWorkersScreenshotsTest)
#include "nimbo_workers_screenshots_test.moc"
