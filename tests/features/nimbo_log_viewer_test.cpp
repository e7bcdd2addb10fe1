// The execution log viewer over a workspace of real log files (the fixture logs of the agents),
// read through a stand-in of the host's workspace channel that can hold or refuse an access.
#include "core/method_channel.h"
#include "data/nimbo_workspace_fixture.h"
#include "domain/nimbo/nimbo_session_mailbox.h"
#include "features/nimbo/nimbo_log_viewer.h"
#include "nimbo_fixture.h"
#include "support/build_paths.h"
#include "support/test_main.h"
#include "ui/readable_markdown.h"

#include <QCoroFuture>

#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QTextDocument>
#include <QThreadPool>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

namespace {

// A function: the test main fixes the time zone after static values are made.
DateTime base()
{
    return DateTime::local(2026, 3, 7, 9, 5);
}

QByteArray agentLog(const char *name)
{
    return readFileBytes(sourcePath(u"/tests/domain/fixtures/nimbo/") + QLatin1StringView(name));
}

void writeLog(const NimboWorkspace &ws, const QString &relative, const QByteArray &bytes, int seconds)
{
    ws.write(relative, bytes);
    QFile file(ws.at(relative));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(base().addSeconds(seconds).toQDateTime(), QFileDevice::FileModificationTime));
}

QString sessionLogs(const QString &sessionId)
{
    return u"sessions/"_s + NimboSessionMailbox::encodeSessionSegment(sessionId) + u"/logs/"_s;
}

// The host's workspace channel: grants the workspace, can hold the n-th access until released
// and refuse accesses, and notes the terminal commands.
struct HostStandIn
{
    HostStandIn()
    {
        registry.setHandler(
            QString::fromLatin1(channels::nimboWorkspace), [this](MethodCall call) -> QCoro::Task<MethodResult> {
                if (call.method == u"launchInTerminal"_s) {
                    commands.append(call.arguments.toMap().value(u"command"_s).toString());
                    co_return MethodResult::nothing();
                }
                if (call.method == u"endAccess"_s)
                    ++ended;
                if (call.method != u"beginAccess"_s)
                    co_return MethodResult::nothing();
                if (++begun == holdAt) {
                    QFuture<void> released = gate->future();
                    co_await released;
                }
                if (refused)
                    co_return MethodResult::error(u"ACCESS_DENIED"_s, u"无法访问已授权的工作区，请重新选择该目录。"_s);
                co_return MethodResult::value(workspace);
            });
        gate->start();
    }
    void release() { gate->finish(); }

    MethodChannelRegistry registry;
    QString workspace;
    int begun = 0;
    int ended = 0;
    // Accesses granted and not yet ended: reads still running.
    int open = 0;
    int holdAt = 0;
    bool refused = false;
    QStringList commands;
    std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
};

struct ViewerRig
{
    explicit ViewerRig(NimboFixture &fixture)
        : f(fixture)
    {
        host.workspace = ws.path();
        QByteArray withoutHeader = agentLog("codex_exec.log");
        withoutHeader = withoutHeader.mid(withoutHeader.indexOf('\n') + 1);
        writeLog(ws, sessionLogs(u"thr-alpha"_s) + u"7-100.log"_s, agentLog("codex_exec.log"), 100);
        writeLog(ws, sessionLogs(u"thr-alpha"_s) + u"7-200.log"_s, agentLog("codex_exec.log"), 200);
        writeLog(ws, sessionLogs(u"thr-alpha"_s) + u"7-300.log"_s, agentLog("codex_exec.log"), 300);
        writeLog(ws, sessionLogs(u"-x"_s) + u"8-100.log"_s, withoutHeader, 250);
        writeLog(ws, u"logs/9-50.log"_s, "Codex 未就绪，请重启 Worker 并完成安装/登录。", 50);
    }

    // The viewer closes while the host stand-in still exists.
    ~ViewerRig()
    {
        host.release();
        if (showing && !showing->done()) {
            f.window.navigator->popUntilFirst(Transition::instant);
            (void)QTest::qWaitFor([this] { return showing->done(); });
        }
        // A read the closed viewer started still ends its access, here and not after the test.
        QThreadPool::globalInstance()->waitForDone();
        (void)QTest::qWaitFor([this] {
            QThreadPool::globalInstance()->waitForDone();
            return host.open == 0;
        });
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    void open(const QString &name = u"Mac"_s)
    {
        NimboWorkerEdit edit{.name = name,
                             .systemPrompt = u"你是认真的助手。"_s,
                             .agentProvider = NimboAgentProvider::codex,
                             .workspacePath = ws.path()};
        QVERIFY(f.settings->upsertNimboWorker(edit));
        worker = f.settings->nimboWorkers().constLast();
        showing.emplace(start(
            wrap(showNimboLogViewer(f.top(), {.worker = worker, .channels = &host.registry, .clock = &f.clock}))));
        QTRY_COMPARE(f.topName(), u"nimbo-log-viewer"_s);
        viewer = static_cast<NimboLogViewer *>(f.top());
    }
    static QCoro::Task<bool> wrap(QCoro::Task<void> task)
    {
        co_await std::move(task);
        co_return true;
    }

    QListWidget *list() const { return f.find<QListWidget>(u"nimbo-logs-sessions"_s); }
    QStringList rows() const
    {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts.append(list()->item(i)->text() + u" | "_s + list()->item(i)->data(Qt::UserRole + 1).toString());
        return texts;
    }
    void choose(int row) const
    {
        QListWidget *sessions = list();
        const QRect rect = sessions->visualItemRect(sessions->item(row));
        QTest::mouseClick(sessions->viewport(), Qt::LeftButton, {}, rect.center());
    }
    QList<QWidget *> cards() const
    {
        QList<QWidget *> shown;
        for (QWidget *card : viewer->findChildren<QWidget *>(u"nimbo-log-round"_s))
            shown.append(card);
        return shown;
    }

    NimboFixture &f;
    NimboWorkspace ws;
    HostStandIn host;
    NimboWorker worker;
    QPointer<NimboLogViewer> viewer;
    std::optional<Started<bool>> showing;
};

NimboWorkerLogFile logFile(const QString &name, std::optional<QString> taskId, std::optional<QString> title, int minute)
{
    return {.path = u"/w/.nimbo/logs/"_s + name,
            .fileName = name,
            .modifiedAt = DateTime::local(2026, 3, 7, 9, minute),
            .taskId = std::move(taskId),
            .title = std::move(title)};
}

} // namespace

class NimboLogViewerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { NimboLogViewer::setSavedLeftWidth(280); }

    // A session's row title: its title, else the oldest file's task id, else its id (cut at 14),
    // else the file name; two or more files put the count before the time.
    void rowTexts()
    {
        const NimboWorkerLogFile plain = logFile(u"x.log"_s, std::nullopt, std::nullopt, 5);
        const QList<std::tuple<NimboWorkerLogSession, QString, QString>> cases{
            {{u"s1"_s, {logFile(u"7-1.log"_s, u"7"_s, u" 周报 "_s, 5)}}, u"周报"_s, u"03-07 09:05"_s},
            {{u"s1"_s, {logFile(u"7-1.log"_s, u"7"_s, u"  "_s, 5), logFile(u"7-2.log"_s, u"7"_s, {}, 6)}},
             u"7"_s,
             u"2 rounds · 03-07 09:06"_s},
            {{u"019a7f00-aaaa-bbbb"_s, {plain}}, u"Session 019a7f00-aaaa-…"_s, u"03-07 09:05"_s},
            {{QString(), {plain, plain, plain}}, u"x.log"_s, u"3 rounds · 03-07 09:05"_s},
        };
        for (const auto &[session, title, subtitle] : cases) {
            QCOMPARE(NimboLogViewer::titleFor(session, false), title);
            QCOMPARE(NimboLogViewer::subtitleFor(session, false), subtitle);
        }
        QCOMPARE(NimboLogViewer::subtitleFor(std::get<0>(cases.at(1)), true), u"2 轮 · 03-07 09:06"_s);
        QCOMPARE(NimboLogViewer::titleFor(std::get<0>(cases.at(2)), true), u"会话 019a7f00-aaaa-…"_s);
        // The caption: title, the newest distinct file name, the id, the rounds.
        const NimboWorkerLogSession twoFiles = std::get<0>(cases.at(1));
        QCOMPARE(NimboLogViewer::metaCaption(twoFiles, 2, false), u"7-2.log · s1 · 2 rounds"_s);
        QCOMPARE(NimboLogViewer::metaCaption(std::get<0>(cases.at(0)), 1, true), u"周报 · 7-1.log · s1"_s);
    }

    // Over the fixture logs: the sessions newest first with their titles, the chosen one's rounds
    // with the last open; refresh keeps the choice by its list id.
    void sessionsAndRounds()
    {
        NimboFixture f(false, {}, {1000, 720});
        ViewerRig rig(f);
        rig.open();
        QCOMPARE(f.find<QLabel>(u"nimbo-logs-title"_s)->text(), u"Mac Execution Log"_s);
        QTRY_COMPARE(rig.list()->count(), 3);
        QCOMPARE(rig.rows(),
                 (QStringList{u"整理周报 | 3 rounds · 03-07 09:10"_s, u"8 | 03-07 09:09"_s, u"9 | 03-07 09:05"_s}));
        QTRY_COMPARE(rig.cards().size(), 3);
        QCOMPARE(f.find<QLabel>(u"nimbo-logs-caption"_s)->text(), u"整理周报 · 7-300.log · thr-alpha · 3 rounds"_s);
        const QList<ReadableMarkdownText *> texts = rig.viewer->findChildren<ReadableMarkdownText *>();
        QCOMPARE(texts.size(), 3);
        QTRY_COMPARE(std::count_if(texts.cbegin(), texts.cend(), [](auto *text) { return text->isVisible(); }), 1);
        QVERIFY(rig.cards().constLast()->findChild<ReadableMarkdownText *>()->isVisible());
        QVERIFY(rig.cards().constLast()->findChild<ReadableMarkdownText *>()->text().contains(u"周报已整理好"_s));

        // The root log has no session: no "Open Session".
        rig.choose(2);
        QTRY_COMPARE(rig.viewer->selectedSession()->listId(), u"log:"_s + rig.ws.at(u"logs/9-50.log"_s));
        QTRY_COMPARE(rig.cards().size(), 1);
        QVERIFY(!f.find<QPushButton>(u"nimbo-logs-open-session"_s)->isEnabled());

        rig.choose(1);
        QTRY_COMPARE(rig.viewer->selectedSession()->sessionId, u"-x"_s);
        f.click(u"nimbo-logs-refresh"_s);
        QTRY_VERIFY(f.find<QAbstractButton>(u"nimbo-logs-refresh"_s)->isEnabled());
        QTRY_COMPARE(rig.list()->currentRow(), 1);
        QCOMPARE(rig.viewer->selectedSession()->sessionId, u"-x"_s);

        f.click(u"nimbo-logs-back"_s);
        QTRY_VERIFY(rig.showing->done());
    }

    // "Open Session" resumes a plain id in the agent; an id the agent could read as an option
    // opens nothing and says why.
    void openingTheSessionInTheAgent()
    {
        NimboFixture f(false, {}, {1000, 720});
        ViewerRig rig(f);
        rig.open();
        QTRY_COMPARE(rig.cards().size(), 3);
        f.click(u"nimbo-logs-open-session"_s);
        QTRY_COMPARE(rig.host.commands.size(), 1);
        QVERIFY(rig.host.commands.first().contains(u"codex resume 'thr-alpha'"_s));
        // The terminal speaks the viewer's language when the agent is missing.
        QVERIFY(rig.host.commands.first().contains(u"Codex CLI (codex) was not found."_s));

        rig.choose(1);
        QTRY_COMPARE(rig.viewer->selectedSession()->sessionId, u"-x"_s);
        QTRY_VERIFY(f.find<QPushButton>(u"nimbo-logs-open-session"_s)->isEnabled());
        f.click(u"nimbo-logs-open-session"_s);
        QTRY_COMPARE(snackBarText(rig.viewer), u"There is no session ID, so the agent can't be opened."_s);
        QCOMPARE(rig.host.commands.size(), 1);
    }

    // W = 1000: the list stays within 180 and 672; the next viewer starts where the last ended.
    void theSplitter()
    {
        NimboFixture f(false, {}, {1000, 720});
        ViewerRig rig(f);
        rig.open();
        QTRY_COMPARE(rig.viewer->shownLeftWidth(), 280);
        QWidget *splitter = f.find(u"nimbo-logs-splitter"_s);
        QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(4, 100));
        QTest::mouseMove(splitter, QPoint(4 - 500, 100));
        QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(4 - 500, 100));
        QCOMPARE(rig.viewer->shownLeftWidth(), 180);
        rig.viewer->dragSplitter(2000);
        QCOMPARE(rig.viewer->shownLeftWidth(), 672);
        splitter->setFocus();
        QTest::keyClick(splitter, Qt::Key_Left);
        QCOMPARE(rig.viewer->shownLeftWidth(), 656);
        QTRY_COMPARE(f.find(u"nimbo-logs-list-pane"_s)->width(), 656);
        f.click(u"nimbo-logs-back"_s);
        QTRY_VERIFY(rig.showing->done());

        ViewerRig next(f);
        next.open(u"Studio"_s);
        QCOMPARE(next.viewer->shownLeftWidth(), 656);
    }

    // A failed list keeps the one shown; a failed rounds read empties the pane and says why; a
    // slow first read loses to a later choice.
    void failuresAndOrder()
    {
        NimboFixture f(false, {}, {1000, 720});
        ViewerRig rig(f);
        rig.open();
        QTRY_COMPARE(rig.cards().size(), 3);

        rig.host.refused = true;
        f.click(u"nimbo-logs-refresh"_s);
        QTRY_VERIFY(f.find<QAbstractButton>(u"nimbo-logs-refresh"_s)->isEnabled());
        QCOMPARE(rig.list()->count(), 3);
        QCOMPARE(rig.viewer->rounds().size(), 3);

        rig.choose(1);
        QTRY_VERIFY(f.find<QLabel>(u"nimbo-logs-error"_s)->isVisible());
        // The engine's sentence, stored in Chinese, in the viewer's English.
        QCOMPARE(f.find<QLabel>(u"nimbo-logs-error"_s)->text(),
                 u"Can't reach the granted workspace. Choose the folder again."_s);
        QVERIFY(rig.viewer->rounds().isEmpty());
        QVERIFY(!f.find(u"nimbo-logs-rounds-scroll"_s)->isVisible());
        rig.host.refused = false;

        // The next access (reading the first session again) is held; the user then picks the
        // root log, whose rounds arrive first. The held read must not take the pane back.
        rig.host.holdAt = rig.host.begun + 1;
        rig.choose(0);
        QTRY_COMPARE(rig.host.begun, rig.host.holdAt);
        rig.choose(2);
        QTRY_COMPARE(rig.viewer->rounds().size(), 1);
        const int ended = rig.host.ended;
        rig.host.release();
        // The held read has run to its end.
        QTRY_COMPARE(rig.host.ended, ended + 1);
        QCoreApplication::processEvents();
        QCOMPARE(rig.viewer->selectedSession()->listId(), u"log:"_s + rig.ws.at(u"logs/9-50.log"_s));
        QCOMPARE(rig.viewer->rounds().size(), 1);
        QCOMPARE(rig.cards().size(), 1);
    }

    // Text from a prompt is shown as typed: markup in a tool tip stays text (a tool tip reads rich
    // text), and an "&" in a round's heading stays a character (a button reads it as a shortcut).
    void promptTextShowsAsTyped()
    {
        NimboFixture f(false, {}, {1000, 720});
        ViewerRig rig(f);
        const QString heading = u"<b>x</b> & y"_s;
        QByteArray log = agentLog("codex_exec.log");
        log = R"({"type": "prompt", "title": "<b>x</b> & y", "content": "<b>x</b> & y"})" + log.mid(log.indexOf('\n'));
        writeLog(rig.ws, sessionLogs(u"thr-markup"_s) + u"10-100.log"_s, log, 400);
        rig.open();
        QTRY_COMPARE(rig.list()->count(), 4);
        QTRY_COMPARE(rig.viewer->selectedSession()->sessionId, u"thr-markup"_s);
        QTRY_COMPARE(rig.cards().size(), 1);
        // What a tool tip shows: rich text as rendered, anything else as it is.
        const auto shown = [](const QString &tip) {
            if (!Qt::mightBeRichText(tip))
                return tip;
            QTextDocument document;
            document.setHtml(tip);
            return document.toPlainText();
        };
        QCOMPARE(shown(rig.list()->item(0)->toolTip()), heading);
        auto *caption = f.find<QLabel>(u"nimbo-logs-caption"_s);
        QVERIFY(caption->text().startsWith(heading));
        QCOMPARE(shown(caption->toolTip()), caption->text());
        auto *header = rig.cards().constFirst()->findChild<QPushButton *>(u"nimbo-log-round-header"_s);
        QCOMPARE(shown(header->toolTip()), heading);
        QVERIFY(header->shortcut().isEmpty());
        QVERIFY2(header->text().replace(u"&&"_s, u"&"_s).endsWith(heading), qPrintable(header->text()));
        QCOMPARE(header->accessibleName(), heading);
    }

    // Nothing written yet: both panes say so.
    void noLogsYet()
    {
        NimboFixture f(true, {}, {1000, 720});
        ViewerRig rig(f);
        QDir(rig.ws.root()).removeRecursively();
        rig.open();
        QTRY_VERIFY(f.find<QLabel>(u"nimbo-logs-none"_s)->isVisible());
        QCOMPARE(f.find<QLabel>(u"nimbo-logs-none"_s)->text(), u"还没有执行日志。"_s);
        QVERIFY(f.find<QLabel>(u"nimbo-logs-start-hint"_s)->isVisible());
        QCOMPARE(f.find<QLabel>(u"nimbo-logs-title"_s)->text(), u"「Mac」执行日志"_s);
    }
};

VELLORA_TEST_MAIN(NimboLogViewerTest)
#include "nimbo_log_viewer_test.moc"
