#include "core/text.h"
#include "domain/nimbo/nimbo_execution_summary.h"
#include "support/build_paths.h"
#include "support/test_main.h"

#include <QFile>

using namespace vellora;

namespace {

// A file that cannot be opened ends the whole test program through qFatal, so no row runs against
// an empty log.
QString fixture(const QString &name)
{
    QFile file(test::sourcePath(u"/tests/domain/fixtures/nimbo/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// Ends the last line with a newline as well, so the text looks like a log whose lines were all
// written completely.
QString lines(const QStringList &list)
{
    return list.join(u'\n') + u'\n';
}

QString orNone(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("<none>"));
}

QString providerName(const std::optional<NimboAgentProvider> &provider)
{
    return provider ? enumName(*provider) : QStringLiteral("<none>");
}

// extractPromptHeadline takes this text off the front of the logged prompt. If it did not match,
// the first paragraph of the prompt would become the title, as headlines() shows.
const QString s_systemPrompt = QStringLiteral("你是认真的助手。");

} // namespace

class NimboExecutionSummaryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void agentLogs_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("statusFromFailed");
        QTest::addColumn<QString>("detail");

        // Agent messages only: no final answer, the status the worker reported stands.
        QTest::newRow("codex exec --json")
            << fixture("codex_exec.log") << "<none>"
            << "先看了目录，周报草稿在 report.md。\n\n周报已整理好：\n- 收集了本周数字\n- 更新了 report.md"
            << "01a27dc5-f65f-7dc1-be04-745d286d7339"
            << "codex"
            << "failed"
            << "- 收集数字 分类备注：每周五交";
        // Copied notifications carry no text of their own; the client's steer and result records do.
        QTest::newRow("codex app-server client") << fixture("codex_appserver.log") << "周报已整理好，图表也附上了。"
                                                 << "顺便附上本周的图表\n\n周报已整理好，图表也附上了。"
                                                 << "0199a7c2-5b1e-7d40-9c3a-1f2e3d4c5b6a"
                                                 << "codex"
                                                 << "completed"
                                                 << "- 收集数字";
        // The closing result repeats the last message: kept once.
        QTest::newRow("cursor agent stream-json") << fixture("cursor_agent.log") << "周报已整理好：\n- 收集了本周数字"
                                                  << "我先看看 report.md。\n\n周报已整理好：\n- 收集了本周数字"
                                                  << "c0ffee00-1234-4abc-9def-0123456789ab"
                                                  << "cursorAgent"
                                                  << "completed"
                                                  << "- 收集数字";
    }
    void agentLogs()
    {
        QFETCH(QString, raw);
        QFETCH(QString, answer);
        QFETCH(QString, transcript);
        QFETCH(QString, session);
        QFETCH(QString, provider);
        QFETCH(QString, statusFromFailed);
        QFETCH(QString, detail);

        QCOMPARE(orNone(NimboExecutionSummary::extractedAgentResult(raw)), answer);
        QCOMPARE(NimboExecutionSummary::readableTranscript(raw), transcript);
        // The final answer wins when there is one; otherwise the transcript serves as the full
        // text, as in the codex exec row.
        QCOMPARE(NimboExecutionSummary::fullText(raw), answer == u"<none>" ? transcript : answer);
        QCOMPARE(orNone(NimboExecutionSummary::extractSessionId(raw)), session);
        QCOMPARE(providerName(NimboExecutionSummary::inferAgentProvider(raw)), provider);
        // The reported word is trimmed first. A log with a successful result lifts failed to
        // completed; the codex exec log has none, so failed stays, without its spaces.
        QCOMPARE(NimboExecutionSummary::resolveReportedStatus(QStringLiteral(" failed "), raw), statusFromFailed);
        // An interrupted run keeps its status even with logs that would lift a failed one to
        // completed.
        QCOMPARE(NimboExecutionSummary::resolveReportedStatus(QStringLiteral("interrupted"), raw),
                 QStringLiteral("interrupted"));
        const NimboPromptHeadline headline = NimboExecutionSummary::extractPromptHeadline(raw, s_systemPrompt);
        QCOMPARE(orNone(headline.title), QStringLiteral("整理周报"));
        QCOMPARE(orNone(headline.detail), detail);

        // The one-pass reading the intake uses agrees with the single calls.
        const NimboExecutionSummary::Digest digest = NimboExecutionSummary::digest(raw, QStringLiteral("failed"));
        QCOMPARE(orNone(digest.extractedAgentResult), answer);
        QCOMPARE(digest.readableTranscript, transcript);
        QCOMPARE(digest.fullText, NimboExecutionSummary::fullText(raw));
        QCOMPARE(orNone(digest.sessionId), session);
        QCOMPARE(digest.status, statusFromFailed);
    }

    void truncatedLastLine()
    {
        // Only a result line, cut inside its string (an escaped quote and a dangling backslash).
        const QString cut =
            QStringLiteral(R"({"type":"result","subtype":"success","result":"他说\"好\"，周报写到一半\)");
        // The text up to the cut is still returned: the escaped quotes are decoded and the lone
        // backslash at the end is dropped.
        QCOMPARE(NimboExecutionSummary::extractedAgentResult(cut), std::optional<QString>("他说\"好\"，周报写到一半"));

        // A Cursor run that died while writing its result: the session and provider still come from
        // the earlier lines, and nothing claims a success.
        QString raw = fixture("cursor_agent.log").trimmed();
        // The count runs from the end of the trimmed log, so a final newline does not shift it. If
        // the last line of the fixture changes, check that the cut still falls inside the result
        // string.
        raw.chop(80); // inside the result string
        QCOMPARE(NimboExecutionSummary::extractSessionId(raw),
                 std::optional<QString>("c0ffee00-1234-4abc-9def-0123456789ab"));
        QCOMPARE(NimboExecutionSummary::inferAgentProvider(raw), NimboAgentProvider::cursorAgent);
        // The uncut log gives completed for the same reported status; a result line that was never
        // finished is not enough for that.
        QCOMPARE(NimboExecutionSummary::resolveReportedStatus("failed", raw), QStringLiteral("failed"));
        // Nothing is lost compared with the uncut log, because the closing result only repeats a
        // message that already stands on an earlier line.
        QCOMPARE(NimboExecutionSummary::readableTranscript(raw),
                 QStringLiteral("我先看看 report.md。\n\n周报已整理好：\n- 收集了本周数字"));
    }

    void backgroundShellWrapUpIsNeverTheAnswer()
    {
        const QString messages = lines({
            R"({"type":"assistant","message":{"content":[{"type":"text","text":"已经改好了。"}]}})",
        });
        for (
            const QString &closing : {
                // Two ways of not being a plain success: this line says success but also sets
                // is_error, the next has no subtype at all. The mixed capitals show that letter
                // case does not matter in recognising the wrap-up.
                QStringLiteral(
                    R"({"type":"result","subtype":"success","is_error":true,"result":"All BACKGROUND Shell jobs ended","session_id":"c1"})"),
                QStringLiteral(R"({"type":"result","result":"background shell exited","session_id":"c1"})"),
            }) {
            const QString raw = messages + closing;
            QCOMPARE(NimboExecutionSummary::extractedAgentResult(raw), std::nullopt);
            QCOMPARE(NimboExecutionSummary::readableTranscript(raw), QStringLiteral("已经改好了。"));
            QCOMPARE(NimboExecutionSummary::fullText(raw), QStringLiteral("已经改好了。"));
            // The assistant message is readable output, so the failed report becomes completed
            // although the closing line itself supplies no answer.
            QCOMPARE(NimboExecutionSummary::resolveReportedStatus("failed", raw), QStringLiteral("completed"));
            // Without anything else readable the run stays failed.
            QCOMPARE(NimboExecutionSummary::resolveReportedStatus("failed", closing), QStringLiteral("failed"));
        }
        // With the subtype "success" and no error it is an ordinary answer.
        const QString ordinary =
            QStringLiteral(R"({"type":"result","subtype":"success","result":"background shell cleaned up"})");
        QCOMPARE(NimboExecutionSummary::extractedAgentResult(ordinary),
                 std::optional<QString>("background shell cleaned up"));
    }

    void transcriptKeepsEachMessageOnce()
    {
        // The first and third messages differ only in a space against a line break and count as
        // the same one. Here content is a plain string, not a list of parts as in the shell
        // wrap-up test, and both forms must be read.
        const QString raw = lines({
            R"({"type":"assistant","message":{"content":"第一步 完成"}})",
            R"({"type":"assistant","message":{"content":"中间的话"}})",
            R"({"type":"assistant","message":{"content":"第一步\n完成"}})",
            R"({"type":"result","subtype":"success","result":"第一步\n完成\n中间的话"})",
        });
        // The later copy with more line breaks takes the first one's place; the closing result that
        // repeats everything is dropped.
        QCOMPARE(NimboExecutionSummary::readableTranscript(raw), QStringLiteral("第一步\n完成\n\n中间的话"));
        // It is still the final answer.
        QCOMPARE(NimboExecutionSummary::extractedAgentResult(raw), std::optional<QString>("第一步\n完成\n中间的话"));
    }

    void textWithoutJson()
    {
        const QString raw = QStringLiteral("\n  Codex 未就绪，请重启 Worker 并完成安装/登录。 \n");
        QCOMPARE(NimboExecutionSummary::readableTranscript(raw), trimText(raw));
        QCOMPARE(NimboExecutionSummary::fullText(raw), trimText(raw));
        QCOMPARE(NimboExecutionSummary::extractedAgentResult(raw), std::nullopt);
        QCOMPARE(NimboExecutionSummary::extractSessionId(raw), std::nullopt);
        // Text that is only spaces comes back untouched, while other text without JSON is trimmed.
        QCOMPARE(NimboExecutionSummary::fullText(QStringLiteral("  ")), QStringLiteral("  "));
        // Windows, Unix and lone carriage-return line ends all count as breaks; each piece is
        // trimmed, empty pieces vanish and the rest are joined with one space.
        QCOMPARE(NimboExecutionSummary::compact(QStringLiteral(" a \r\n\n b\rc  ")), QStringLiteral("a b c"));
    }

    void providerInference_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("provider");
        QTest::newRow("not-ready line of codex") << "Codex 未就绪，请重启 Worker"
                                                 << "codex";
        QTest::newRow("not-ready line of cursor") << "Cursor Agent 未就绪，请重启 Worker"
                                                  << "cursorAgent";
        // The short name "Cursor" must map to cursorAgent, and the key is accepted in camel case
        // as well as in the snake case used by the next row.
        QTest::newRow("prompt header only, camel-case key") << R"({"type":"prompt","agentProvider":"Cursor"})"
                                                            << "cursorAgent";
        QTest::newRow("a later prompt without provider clears it")
            << lines({R"({"type":"prompt","agent_provider":"codex"})", R"({"type":"prompt"})"}) << "<none>";
        QTest::newRow("thread id seen") << R"({"thread_id":"t1"})"
                                        << "codex";
        // The result line with a session id points to cursorAgent by itself, as the next row
        // shows; the item event after it turns the answer to codex.
        QTest::newRow("item event decides at once")
            << lines({R"({"type":"result","session_id":"c1"})", R"({"type":"item.started"})"}) << "codex";
        QTest::newRow("last detection wins")
            << lines({R"({"thread_id":"t1"})", R"({"type":"result","session_id":"c1"})"}) << "cursorAgent";
        // Event types are matched with exact case, unlike the wording of a shell wrap-up.
        QTest::newRow("type with other letter case is not an event type") << R"({"type":"Turn.Started"})"
                                                                          << "<none>";
        QTest::newRow("nothing known") << "hello"
                                       << "<none>";
    }
    void providerInference()
    {
        QFETCH(QString, raw);
        QFETCH(QString, provider);
        QCOMPARE(providerName(NimboExecutionSummary::inferAgentProvider(raw)), provider);
    }

    void sessionIds()
    {
        // A null session id falls back to the thread id; a number is no id.
        QCOMPARE(NimboExecutionSummary::extractSessionId(lines({R"({"session_id":null,"thread_id":" t1 "})"})),
                 std::optional<QString>("t1"));
        // The number 42 on the later line is passed over and does not wipe out the id found before
        // it.
        QCOMPARE(NimboExecutionSummary::extractSessionId(lines({R"({"session_id":"s0"})", R"({"session_id":42})"})),
                 std::optional<QString>("s0"));
        // A line whose type is not text is not read at all.
        QCOMPARE(NimboExecutionSummary::extractSessionId(lines({R"({"type":7,"session_id":"s9"})"})), std::nullopt);
        // The last object of text that is not one JSON line.
        QCOMPARE(NimboExecutionSummary::extractSessionId("log: {\"session_id\":\"s2\"} done"),
                 std::optional<QString>("s2"));
    }

    void headlines()
    {
        // In the raw literal each \n is two characters, which the JSON parser turns into a line
        // break. The content holds three paragraphs: the system prompt, the title and the details.
        const QString header = QStringLiteral(
            R"({"type": "prompt", "title": "整理周报\n第二行", "content": "你是认真的助手。\n要简洁。\n\n整理周报\n\n收集\n  数字", "agent_provider": "codex"})");
        // Another Worker's prompt: the first paragraph of the prompt is the title.
        const NimboPromptHeadline other = NimboExecutionSummary::extractPromptHeadline(header, "别的提示");
        // Line breaks inside a paragraph become single spaces, and all later paragraphs are run
        // together into the detail.
        QCOMPARE(other.title, std::optional<QString>("你是认真的助手。 要简洁。"));
        QCOMPARE(other.detail, std::optional<QString>("整理周报 收集 数字"));
        // The system prompt spans two lines and must match as a whole. Once it is removed, the
        // second paragraph becomes the title and the third the detail.
        const NimboPromptHeadline own =
            NimboExecutionSummary::extractPromptHeadline(header, QStringLiteral("你是认真的助手。\n要简洁。"));
        QCOMPARE(own.title, std::optional<QString>("整理周报"));
        QCOMPARE(own.detail, std::optional<QString>("收集 数字"));

        // Content that is only the system prompt: the title line of the header.
        const QString bare = QStringLiteral(R"({"type":"prompt","title":" 只有标题 \n备注","content":"S"})");
        // Taking "S" off the content leaves nothing, so the header's title is used: its first
        // line, trimmed. The second line is not carried over into the detail.
        const NimboPromptHeadline titleOnly = NimboExecutionSummary::extractPromptHeadline(bare, "S");
        QCOMPARE(titleOnly.title, std::optional<QString>("只有标题"));
        QCOMPARE(titleOnly.detail, std::nullopt);
        QVERIFY(NimboExecutionSummary::extractPromptHeadline(QStringLiteral("no json"), "S").isEmpty());
    }
};

VELLORA_TEST_MAIN_CORE(NimboExecutionSummaryTest)
#include "nimbo_execution_summary_test.moc"
