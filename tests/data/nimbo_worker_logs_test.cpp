/*
 * Checks how NimboWorkerService turns the log files of a workspace into a list, into sessions and
 * into numbered rounds. Most tests call writeWorkspace first, which lays out six logs and one
 * prompt file with fixed modification times and adds two runs to the conversation index. The
 * service calls are coroutines, so test::await runs each to its end before the next step. Expected
 * orders follow from the second offsets given to writeLog, so changing one offset can change
 * several tests.
 */
#include "core/errors.h"
#include "core/json.h"
#include "data/nimbo/nimbo_conversation_index.h"
#include "data/nimbo/nimbo_worker_service.h"
#include "nimbo_workspace_fixture.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

using namespace vellora;

namespace {

QByteArray fixture(const char *name)
{
    return test::readFileBytes(test::sourcePath(u"/tests/domain/fixtures/nimbo/") + name);
}

// Shared zero point: the fake clock starts here and log times are offsets from it, so the expected
// times do not depend on when the test runs.
const DateTime s_base = DateTime::utc(2026, 3, 14, 1);

// A log written `seconds` after the base time.
void writeLog(const test::NimboWorkspace &ws, const QString &relative, const QByteArray &bytes, int seconds)
{
    ws.write(relative, bytes);
    QFile file(ws.at(relative));
    // ReadWrite keeps the bytes just written, where WriteOnly would truncate them. The file has to
    // be open for setFileTime to work.
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Set after the write, because writing stamps the file with the real current time. An offset
    // of 30 gives 01:00:30 UTC.
    QVERIFY(file.setFileTime(s_base.addSeconds(seconds).toQDateTime(), QFileDevice::FileModificationTime));
}

// Keeps the order of the list, so comparing the names also checks the sorting.
QStringList namesOf(const QList<NimboWorkerLogFile> &files)
{
    QStringList names;
    for (const auto &file : files)
        names.append(file.fileName);
    return names;
}

} // namespace

class NimboWorkerLogsTest : public QObject
{
    Q_OBJECT

private:
    test::FakeClock m_clock{s_base.toLocal()};
    // Takes m_clock, so it must stay declared after it: members are initialised in order of
    // declaration.
    NimboWorkerService m_service{m_clock};
    const QString m_session = QStringLiteral("thr-9");

    // Logs of three sessions and one without any, of both providers.
    void writeWorkspace(const test::NimboWorkspace &ws)
    {
        // Drops the first line of the fixture. The full fixture, used for 8-200.LOG, yields a
        // session of its own; without that line, 9-300.log gets thr-9 from the folder it lies in.
        QByteArray withoutHeader = fixture("codex_exec.log");
        withoutHeader = withoutHeader.mid(withoutHeader.indexOf('\n') + 1);
        const QString sessionLogs = "sessions/" + NimboSessionMailbox::encodeSessionSegment(m_session) + "/logs/";

        writeLog(ws, "logs/5-50.log", "Codex 未就绪，请重启 Worker 并完成安装/登录。", 0);
        writeLog(ws, "logs/7-100.log", fixture("cursor_agent.log"), 10);
        // The upper-case suffix is deliberate: the log is still listed, but its suffix is not
        // stripped when the task id is taken from the name.
        writeLog(ws, "logs/8-200.LOG", fixture("codex_exec.log"), 20);
        // Must not show up in any list, although its name contains ".log" and its time falls
        // between two logs.
        writeLog(ws, "logs/8-200.log.prompt", "prompt text", 21);
        writeLog(ws, "logs/9-250.log",
                 R"({"type": "prompt", "title": "旧标题", "content": "旧标题", "agent_provider": "codex"})"
                 "\n"
                 R"({"type":"item.completed","item":{"type":"agent_message","text":"第一轮"}})",
                 25);
        // Whitespace only, so it has neither a provider nor text. It tests the provider filter,
        // the title lookup and the numbering of rounds.
        writeLog(ws, "logs/9-260.log", "  \n", 27);
        writeLog(ws, sessionLogs + "9-300.log", withoutHeader, 30);

        // The session of the two root logs of task 9 is known from the conversation index only.
        for (const QString &log : QStringList{"logs/9-250.log", "logs/9-260.log"}) {
            NimboExecutionRun run;
            run.conversationId = "c-" + log;
            run.sessionId = m_session;
            run.status = QStringLiteral("completed");
            run.finishedAt = s_base;
            // The absolute log path is what ties this run, and so the session, to the file.
            run.logPath = ws.at(log);
            test::await(NimboConversationIndex::append(ws.path(), "9", run, m_clock));
        }
    }

private Q_SLOTS:
    void taskIdsFromFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("taskId");
        QTest::newRow("task and epoch") << "7-42.log"
                                        << "7";
        QTest::newRow("task only") << "7.log"
                                   << "7";
        QTest::newRow("dash first") << "-5.log"
                                    << "-5";
        QTest::newRow("suffix not a number") << "abc-x.log"
                                             << "abc-x";
        QTest::newRow("nothing left") << ".log"
                                      << "<none>";
        QTest::newRow("dash inside the task id") << "a-b-1767225600.log"
                                                 << "a-b";
        QTest::newRow("empty number") << "7-.log"
                                      << "7-";
    }
    void taskIdsFromFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, taskId);
        QCOMPARE(NimboWorkerLogFile::taskIdFromFileName(name).value_or("<none>"), taskId);
    }

    void listsEveryLogNewestFirst()
    {
        test::NimboWorkspace ws;
        writeWorkspace(ws);
        const QList<NimboWorkerLogFile> logs = test::await(m_service.listWorkerLogs(ws.path()));
        // Offsets 30, 27, 25, 20, 10 and 0, in that order; the prompt file at 21 is absent.
        QCOMPARE(namesOf(logs),
                 QStringList({"9-300.log", "9-260.log", "9-250.log", "8-200.LOG", "7-100.log", "5-50.log"}));
        QCOMPARE(logs.first().sessionId, std::optional<QString>(m_session));
        // 9-260.log is linked to thr-9 in the index, yet the plain listing reports no session for
        // it. Grouping by session does use that link.
        QCOMPARE(logs.at(1).sessionId, std::nullopt);
        QCOMPARE(logs.at(3).taskId, std::optional<QString>("8-200.LOG"));
        QCOMPARE(logs.at(4).taskId, std::optional<QString>("7"));
        QCOMPARE(logs.at(4).modifiedAt, s_base.addSeconds(10).toLocal());
        QCOMPARE(logs.at(4).title, std::nullopt);
        // A workspace folder that does not exist gives an empty list, not an exception.
        QCOMPARE(test::await(m_service.listWorkerLogs(ws.path() + "/missing")), QList<NimboWorkerLogFile>());
    }

    void sessionsOfTheWorkersProvider()
    {
        test::NimboWorkspace ws;
        writeWorkspace(ws);
        const QList<NimboWorkerLogSession> sessions = test::await(
            m_service.listWorkerLogSessions(ws.path(), NimboAgentProvider::codex, QStringLiteral("你是认真的助手。")));

        // The Cursor log is left out; the log of unknown provider stays, alone.
        QStringList listIds;
        for (const auto &session : sessions)
            listIds.append(session.listId());
        // Sessions are sorted by their newest log: 30, 20 and 0 seconds. A log without a session
        // is identified by its path instead.
        QCOMPARE(listIds, QStringList({"session:thr-9", "session:01a27dc5-f65f-7dc1-be04-745d286d7339",
                                       "log:" + ws.at("logs/5-50.log")}));

        // One session across the root and the session mailbox, oldest first; its title is that
        // of its newest log that has one.
        const NimboWorkerLogSession &thread = sessions.first();
        QCOMPARE(namesOf(thread.files), QStringList({"9-250.log", "9-260.log", "9-300.log"}));
        // Going back from the newest, 9-300.log lost its header and 9-260.log is blank, so the
        // title comes from 9-250.log.
        QCOMPARE(thread.title(), std::optional<QString>("旧标题"));
        QCOMPARE(thread.modifiedAt(), s_base.addSeconds(30).toLocal());
        QCOMPARE(thread.provider, std::optional<NimboAgentProvider>(NimboAgentProvider::codex));

        const NimboWorkerLogSession &exec = sessions.at(1);
        QCOMPARE(exec.files.first().title, std::optional<QString>("整理周报"));
        QCOMPARE(exec.files.first().detail, std::optional<QString>("- 收集数字 分类备注：每周五交"));
        // Having no session is an empty string here, unlike the optional used for a single log
        // file.
        QCOMPARE(sessions.at(2).sessionId, QString());
        QCOMPARE(sessions.at(2).provider, std::nullopt);

        // The Cursor Worker sees its own log and those of unknown provider (the empty one of thr-9).
        const QList<NimboWorkerLogSession> cursor =
            test::await(m_service.listWorkerLogSessions(ws.path(), NimboAgentProvider::cursorAgent, QString()));
        QStringList cursorIds;
        // The file names are joined to the id because thr-9 also appears for Codex: this shows
        // which of its logs the filter kept.
        for (const auto &session : cursor)
            cursorIds.append(session.listId() + u':' + namesOf(session.files).join(u','));
        // With the two Codex logs filtered out, thr-9 is dated by 9-260.log at 27 seconds, which
        // still puts it ahead of the Cursor log at 10.
        QCOMPARE(cursorIds,
                 QStringList({"session:thr-9:9-260.log", "session:c0ffee00-1234-4abc-9def-0123456789ab:7-100.log",
                              "log:" + ws.at("logs/5-50.log") + ":5-50.log"}));
    }

    void roundsAreNumberedWithoutGaps()
    {
        test::NimboWorkspace ws;
        writeWorkspace(ws);
        const QList<NimboWorkerLogSession> sessions =
            test::await(m_service.listWorkerLogSessions(ws.path(), NimboAgentProvider::codex, QString()));
        const QList<NimboWorkerLogRound> rounds = test::await(m_service.readSessionRounds(sessions.first()));
        // Three files give two rounds: the blank 9-260.log is skipped and uses up no number, so
        // 9-300.log becomes round 2.
        QCOMPARE(rounds.size(), 2);
        QCOMPARE(rounds.at(0).number, 1);
        QCOMPARE(rounds.at(0).text, QStringLiteral("第一轮"));
        QCOMPARE(rounds.at(0).title, std::optional<QString>("旧标题"));
        QCOMPARE(rounds.at(1).number, 2);
        // A round carries the modification time of its log, here offset 30.
        QCOMPARE(rounds.at(1).time, s_base.addSeconds(30).toLocal());
        QVERIFY(rounds.at(1).text.startsWith(QStringLiteral("先看了目录")));

        // A log without JSON reads as its trimmed text.
        QCOMPARE(test::await(m_service.readLogTranscript(ws.at("logs/5-50.log"))),
                 QStringLiteral("Codex 未就绪，请重启 Worker 并完成安装/登录。"));

        // Files are sorted oldest first, so this removes 9-300.log. The session list was read
        // earlier and still names it, as when a log disappears between listing and opening.
        QVERIFY(QFile::remove(sessions.first().files.last().path));
        try {
            test::await(m_service.readSessionRounds(sessions.first()));
            QFAIL("a log that has gone must be reported");
        } catch (const StateError &error) {
            QCOMPARE(error.text(), QStringLiteral("找不到执行日志。"));
        }
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file; without
// it the meta-object code would be missing at link time.
VELLORA_TEST_MAIN_CORE(NimboWorkerLogsTest)
#include "nimbo_worker_logs_test.moc"
