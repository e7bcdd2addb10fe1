// A user sets up a Worker on the Nimbo settings page and watches it work, through the real window:
// an app root signed in to the real server on loopback, in real time, with the real host over the
// test window (its folder chooser driven by objectName, its terminal the stand-in terminal that
// runs the command it is given) and the real Codex CLI answering through the loopback model.
#include "runner/host_defaults.h"
#include "runner/nimbo_workspace_handler.h"
#include "runner/terminal_launcher.h"
#include "sync/nimbo_root_fixture.h"

#include "app/root_actions.h"
#include "data/local/onboarding_local_store.h"
#include "features/home/home_profile_drawer.h"
#include "features/home/todo_list_page.h"
#include "features/nimbo/nimbo_log_viewer.h"
#include "features/nimbo/nimbo_settings_page.h"
#include "features/nimbo/nimbo_worker_tile.h"
#include "features/startup/app_screens.h"
#include "features/startup/startup_gate.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "support/worker_harness.h"
#include "ui/popup_menu.h"
#include "ui/readable_markdown.h"
#include "ui/text_fields.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace vellora::test {
namespace {

constexpr int kRunLimitMs = 120000;

} // namespace

class WorkerSettingsPageEndToEndTest : public QObject
{
    Q_OBJECT

    Backend m_backend;
    std::unique_ptr<ModelStandIn> m_model;
    std::unique_ptr<WorkerSandbox> m_sandbox;
    QProcessEnvironment m_terminal;

    QString terminalOutput() const { return m_sandbox->terminalOutput(); }

private Q_SLOTS:
    void initTestCase()
    {
        VELLORA_REQUIRE_TEST_CODEX();
        QVERIFY(m_backend.start());
        m_model = std::make_unique<ModelStandIn>();
        QString error;
        QVERIFY2(m_model->start(&error), qPrintable(error));
        m_sandbox = std::make_unique<WorkerSandbox>();
        m_terminal = m_sandbox->prepareStandInTerminal(m_model->port());
    }

    void cleanupTestCase()
    {
        // Ends the Worker and its agents.
        m_sandbox.reset();
    }

    void addStartAndWatchAWorker()
    {
        QElapsedTimer elapsed;
        elapsed.start();
        NavigatorWindow window({1000, 760});
        std::shared_ptr<runner::NimboWorkspaceHost> host;
        const QString hostDefaults = m_sandbox->root() + u"/host/host_defaults.json"_s;
        QDir().mkpath(m_sandbox->root() + u"/host"_s);
        NimboRoot a(m_backend, {.realTime = true, .beforeStart = [&](NimboRoot &root) {
                                    host = std::make_shared<runner::NimboWorkspaceHost>(
                                        std::make_shared<runner::HostDefaults>(hostDefaults), &window,
                                        [terminal = m_terminal](const QString &command) {
                                            return runner::launchInTerminal(command, terminal);
                                        });
                                    root.channels.setHandler(QString::fromLatin1(channels::nimboWorkspace),
                                                             runner::NimboWorkspaceHost::handler(host));
                                    root.inst.screens = appScreens(
                                        window.navigator, [&root]() -> VelloraApp * { return root.inst.root.get(); });
                                }});
        // The window's screens speak the app's language, as in the running app.
        window.navigator->setLocalizationScope(&a.inst.root->localization());
        await(a.inst.prefs->set(QString(kOnboardingCompletedKey), PrefValue(true)));
        a.settings().setWorkerSetupPromptAnswered();
        a.settings().setReduceMotion(true);
        const auto top = [&window] { return window.navigator->currentRoute()->content(); };
        const auto topName = [&top] { return top() ? top()->objectName() : QString(); };
        const auto click = [&top](const QString &name) {
            auto *button = top()->findChild<QAbstractButton *>(name);
            QVERIFY2(button && button->isVisible() && button->isEnabled(), qPrintable(name));
            QTest::mouseClick(button, Qt::LeftButton);
        };

        // From the home drawer to the Nimbo settings.
        window.navigator->setRootPage(makeStartupGate(*a.inst.root));
        QTRY_VERIFY(window.findChild<TodoListPage *>());
        auto *home = window.findChild<TodoListPage *>();
        home->openDrawer();
        QTRY_VERIFY(home->isDrawerVisible());
        QTest::mouseClick(home->drawer()->entry(u"home-nimbo-worker-settings"_s), Qt::LeftButton);
        QTRY_COMPARE(topName(), u"nimbo-settings-page"_s);
        QPointer<NimboSettingsPage> page = qobject_cast<NimboSettingsPage *>(top());

        // "Add Worker": a name, Codex, the sandbox folder through the host's chooser; Save.
        click(u"nimbo-add-worker"_s);
        QTRY_COMPARE(topName(), u"nimbo-worker-editor"_s);
        auto *name = top()->findChild<TextField *>(u"nimbo-worker-name-field"_s);
        name->setFocus();
        QTest::keyClicks(name, u"Alpha"_s);
        auto *agent = top()->findChild<QComboBox *>(u"nimbo-worker-agent"_s);
        agent->setFocus();
        QTest::keyClick(agent, Qt::Key_Down);
        QCOMPARE(agent->currentText(), u"Codex"_s);
        click(u"nimbo-worker-pick-workspace"_s);
        QFileDialog *chooser = nullptr;
        QTRY_VERIFY((chooser = window.findChild<QFileDialog *>(u"nimbo-workspace-picker"_s)) && chooser->isVisible());
        chooser->setDirectory(m_sandbox->workspace());
        static_cast<QDialog *>(chooser)->accept();
        QTRY_COMPARE(top()->findChild<QLabel *>(u"nimbo-worker-workspace"_s)->text(), m_sandbox->workspace());
        click(u"nimbo-worker-save"_s);

        // "Start now": the host's terminal runs the exported Worker.
        QTRY_COMPARE(topName(), u"yes-no-dialog"_s);
        click(u"nimbo-start-now"_s);
        QTRY_COMPARE(topName(), u"nimbo-settings-page"_s);
        QCOMPARE(a.settings().nimboWorkers().size(), 1);
        const NimboWorker worker = a.settings().nimboWorkers().constFirst();
        QCOMPARE(worker.name, u"Alpha"_s);
        QCOMPARE(worker.agentProvider, NimboAgentProvider::codex);
        NimboWorkerTile *card = page->workerTile(worker.id);
        QVERIFY(card);

        // The card turns online by itself: no Start, and the self-check passes.
        const bool online = QTest::qWaitFor(
            [&] {
                return !card->launchButton()->isVisible()
                       && card->findChild<QPushButton *>(u"nimbo-worker-checks-entry"_s)->text()
                              == u"Self-check passed"_s;
            },
            60000);
        QVERIFY2(online, qPrintable(terminalOutput()));
        qInfo().noquote() << "online after" << elapsed.elapsed() << "ms";
        QTest::mouseClick(card->findChild<QPushButton *>(u"nimbo-worker-checks-entry"_s), Qt::LeftButton);
        QTRY_COMPARE(topName(), u"nimbo-worker-checks"_s);
        QCOMPARE(top()->findChild<QLabel *>(u"nimbo-checks-summary"_s)->text(), u"All set."_s);
        click(u"nimbo-checks-cancel"_s);
        QTRY_COMPARE(topName(), u"nimbo-settings-page"_s);

        // A to-do handed to this Worker through the root's action completes.
        const Todo todo = a.nimboTodo(u"Say hello"_s);
        const QString queued = await(a.inst.root->actions().queueNimboTask(todo, worker));
        QVERIFY(!queued.isEmpty());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const std::optional<Todo> now = a.todos().todoById(todo.id);
                         return now && now->nimboExecutionStatus == u"completed"_s;
                     },
                     kRunLimitMs),
                 qPrintable(terminalOutput()));
        qInfo().noquote() << "completed after" << elapsed.elapsed() << "ms";

        // "View execution logs": the session, with the model's answer in the open last round.
        QTest::mouseClick(card->menuButton(), Qt::LeftButton);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = openPopupMenu(card->menuButton())));
        for (QAction *action : menu->actions()) {
            if (action->objectName() == nimbo_worker_actions::viewLogs)
                action->trigger();
        }
        menu->close();
        QTRY_COMPARE(topName(), u"nimbo-log-viewer"_s);
        auto *sessions = top()->findChild<QListWidget *>(u"nimbo-logs-sessions"_s);
        QTRY_COMPARE(sessions->count(), 1);
        // The rounds are read off the UI thread; the last one opens once they are shown.
        const auto lastRound = [&]() -> ReadableMarkdownText * {
            const QList<QWidget *> rounds = top()->findChildren<QWidget *>(u"nimbo-log-round"_s);
            return rounds.isEmpty() ? nullptr : rounds.constLast()->findChild<ReadableMarkdownText *>();
        };
        QTRY_VERIFY(lastRound() && lastRound()->isVisible());
        QVERIFY2(lastRound()->text().contains(u"Hi there!"_s), qPrintable(lastRound()->text()));
        click(u"nimbo-logs-back"_s);
        QTRY_COMPARE(topName(), u"nimbo-settings-page"_s);

        qInfo().noquote() << "The whole set-up and hand-off took" << elapsed.elapsed() << "ms";
    }
};

} // namespace vellora::test

VELLORA_TEST_MAIN(vellora::test::WorkerSettingsPageEndToEndTest)
#include "settings_page_end_to_end_test.moc"
