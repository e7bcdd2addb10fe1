// The summaries the system stores in a Nimbo to-do, in Chinese on every device, and the English
// form an English screen shows for each; any other text stays as written.
#include "domain/nimbo/nimbo_summary_texts.h"
#include "support/test_main.h"

using namespace vellora;
using namespace Qt::StringLiterals;

class NimboSummaryTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void knownSummaries_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("english");
        const auto row = [](const char *name, const QString &stored, const QString &english) {
            QTest::newRow(name) << stored << english;
        };
        // Written by the dispatch, the task claim and the mailbox pass, with the Worker's name.
        row("dispatched", u"已加入云端执行队列，等待「Desk」领取。"_s,
            u"Added to the cloud queue, waiting for \"Desk\" to pick it up."_s);
        row("back in the inbox", u"已由「Desk」领取，等待本机执行。"_s,
            u"Picked up by \"Desk\", waiting to run on this computer."_s);
        row("claimed, new session", u"已由「Studio Mac」领取，等待本机创建新会话。"_s,
            u"Picked up by \"Studio Mac\", waiting to start a new session on this computer."_s);
        row("claimed, resumed session", u"已由「书房」领取，将在已有 Agent 会话中继续执行。"_s,
            u"Picked up by \"书房\"; it will continue in the existing agent session."_s);
        row("running", u"「Desk」正在执行。"_s, u"Running on \"Desk\"."_s);
        row("stale Worker", u"「Desk」已停止或任务残留，可重新加入执行队列。"_s,
            u"\"Desk\" stopped or left the task behind; you can add it to the queue again."_s);
        row("lost run", u"执行状态已丢失，可重新加入执行队列。"_s,
            u"The run's state was lost; you can add it to the queue again."_s);
        row("no answer", u"任务已结束，但未返回可显示的结果。"_s, u"The task ended without a result to show."_s);
        // Written by the to-do controller.
        row("steer", u"已补充说明，执行端读取后生效。"_s, u"Note added; it takes effect once the Worker reads it."_s);
        row("interrupt", u"中断请求已发出，等待执行端响应。"_s,
            u"Interrupt requested; waiting for the Worker to respond."_s);
        row("unresponsive", u"执行端未响应，可到该设备处理或改派其它执行端。"_s,
            u"The Worker did not respond; handle it on that device or reassign the task to another Worker."_s);
        row("stopped", u"已停止排队，等待重新确认派发。"_s,
            u"Queueing stopped; waiting for the dispatch to be confirmed again."_s);
        row("requeued, same session", u"将在已有会话中继续执行。"_s, u"Will continue in the existing session."_s);
        row("requeued afresh", u"已重新加入执行队列，等待本机执行。"_s,
            u"Back in the queue, waiting to run on this computer."_s);
        row("done by hand", u"未执行：待办在排队期间被直接标记完成。"_s,
            u"Not run: the todo was marked done while it was queued."_s);
        // Written by the Worker.
        row("worker done", u"执行完成"_s, u"Run completed"_s);
        row("worker failed", u"执行失败，查看日志定位原因"_s, u"Run failed; check the log for the cause"_s);
        row("Codex not ready", u"Codex 未就绪，请重启 Worker 完成安装与登录。"_s,
            u"Codex is not ready; restart the Worker and finish installing and signing in."_s);
        row("Cursor not ready, its log line", u"Cursor Agent 未就绪，请重启 Worker 并完成安装/登录。"_s,
            u"Cursor Agent is not ready; restart the Worker and finish installing and signing in."_s);
        row("interrupted", u"已中断本次执行（processTree），可继续执行或重新排队。"_s,
            u"Run interrupted (processTree); you can continue or requeue it."_s);
        // A default name the system gave is named as English screens name it; a name the user
        // typed, however close to one, stays as typed.
        row("supervisor's default name", u"已加入云端执行队列，等待「DOdiz」领取。"_s,
            u"Added to the cloud queue, waiting for \"Vode RO Rerevadira\" to pick it up."_s);
        row("legacy Worker's default name", u"「默认 Worker」正在执行。"_s, u"Running on \"Default Worker\"."_s);
        row("unnamed Worker", u"已由「未命名 Worker」领取，等待本机执行。"_s,
            u"Picked up by \"Unnamed Worker\", waiting to run on this computer."_s);
        row("a custom name", u"「DOdiz 2」正在执行。"_s, u"Running on \"DOdiz 2\"."_s);
        // A name is taken as it is, whatever it holds; blanks around the summary do not matter.
        row("name with brackets", u"「A」B」正在执行。"_s, u"Running on \"A」B\"."_s);
        row("name with a placeholder", u"「%2 & <b>」正在执行。"_s, u"Running on \"%2 & <b>\"."_s);
        row("blanks around", u"  执行完成\n"_s, u"Run completed"_s);
    }
    void knownSummaries()
    {
        QFETCH(QString, stored);
        QFETCH(QString, english);
        QCOMPARE(englishNimboSummary(stored), std::optional(english));
        QCOMPARE(nimboSummaryForScreen(stored, false), english);
        // A Chinese screen shows what is stored.
        QCOMPARE(nimboSummaryForScreen(stored, true), stored);
    }

    // What an agent wrote, and texts that only resemble a known summary, stay as written.
    void otherTexts()
    {
        const QStringList others{
            u""_s,
            u"   "_s,
            u"Moved the form into a card."_s,
            u"执行完成了，顺便修了一个错别字。"_s,
            u"已补充说明，执行端读取后生效。另外还有一件事。"_s,
            u"Gemini 未就绪，请重启 Worker 完成安装与登录。"_s,
            u"已中断本次执行（用户），可继续执行或重新排队。"_s,
            u"已中断本次执行（），可继续执行或重新排队。"_s,
            u"正在执行。"_s,
        };
        for (const QString &text : others) {
            QVERIFY2(!englishNimboSummary(text), qPrintable(text));
            QCOMPARE(nimboSummaryForScreen(text, false), text);
        }
    }

    // The default names the system gives a Worker are said in the screen's language; a name the
    // user typed, even one that only contains a default name, is shown as stored.
    void workerNames()
    {
        const QList<std::array<QString, 2>> english{
            {u"默认 Worker"_s, u"Default Worker"_s},
            {u"未命名 Worker"_s, u"Unnamed Worker"_s},
            {u" 默认 Worker "_s, u"Default Worker"_s},
            {u"默认 Worker 2"_s, u"默认 Worker 2"_s},
            {u"Mac"_s, u"Mac"_s},
            {u""_s, u""_s},
        };
        for (const auto &[stored, shown] : english) {
            QCOMPARE(nimboWorkerNameForScreen(stored, false), shown);
            QCOMPARE(nimboWorkerNameForScreen(stored, true), stored);
        }
    }
};

VELLORA_TEST_MAIN(NimboSummaryTextsTest)
#include "nimbo_summary_texts_test.moc"
