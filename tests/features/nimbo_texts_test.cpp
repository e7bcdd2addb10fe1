// The words every Nimbo screen shares: a Worker's status line, the supervisor's name, the answer of
// a hand-off and a failed status check. The tests run in Asia/Shanghai (UTC+8).
#include "core/errors.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/nimbo/nimbo_worker_chooser.h"
#include "l10n/app_localizations.h"
#include "state/settings_test_support.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

#include <stdexcept>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

// The kind and heartbeat columns carry these two types through QTest's data table, which tells the
// type of a column by its meta type.
Q_DECLARE_METATYPE(vellora::NimboWorkerStatusKind)
Q_DECLARE_METATYPE(std::optional<vellora::DateTime>)

class NimboTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row holds one status and its sentence in both languages, so a new kind needs both texts
    // here.
    void statusTexts_data()
    {
        QTest::addColumn<NimboWorkerStatusKind>("kind");
        // What the number counts depends on the kind: tasks for running and inboxWaiting, Workers
        // for the summaries. The second number matters to summaryRunning, where 3 and 1 give "3
        // Workers online, 1 running."
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("running");
        QTest::addColumn<std::optional<DateTime>>("heartbeat");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        using K = NimboWorkerStatusKind;
        // An empty time serves the kinds whose text shows no hour, and also the later row that
        // tests what happens when an hour is needed and missing.
        const std::optional<DateTime> none;
        // 07:03 UTC is 15:03 here.
        const std::optional<DateTime> afternoon = DateTime::utc(2026, 3, 14, 7, 3);
        QTest::newRow("noWorker") << K::noWorker << 0 << 0 << none << u"尚未检测到可用的桌面 Worker。"_s
                                  << u"No desktop Worker detected yet."_s;
        QTest::newRow("noHeartbeat") << K::noHeartbeat << 0 << 0 << none << u"尚未检测到终端心跳。"_s
                                     << u"No terminal heartbeat detected."_s;
        QTest::newRow("running") << K::running << 2 << 0 << none << u"正在执行 2 个任务"_s << u"Running 2 tasks"_s;
        QTest::newRow("heartbeatExpired")
            << K::heartbeatExpired << 0 << 0 << afternoon << u"心跳已过期（15:03），请检查终端是否仍在运行。"_s
            << u"Heartbeat expired (15:03). Check whether the terminal is still running."_s;
        QTest::newRow("recentHeartbeat") << K::recentHeartbeat << 0 << 0 << afternoon << u"最近心跳：15:03"_s
                                         << u"Recent heartbeat: 15:03"_s;
        QTest::newRow("inboxWaiting") << K::inboxWaiting << 3 << 0 << none << u"在线，队列中有 3 个待领取任务。"_s
                                      << u"Online with 3 queued tasks to claim."_s;
        QTest::newRow("idle") << K::idle << 0 << 0 << none << u"在线，等待任务。"_s << u"Online, waiting for tasks."_s;
        QTest::newRow("unavailable") << K::unavailable << 0 << 0 << none << u"当前不可用。"_s
                                     << u"Currently unavailable."_s;
        QTest::newRow("summaryRunning") << K::summaryRunning << 3 << 1 << none
                                        << u"3 个 Worker 在线，其中 1 个正在执行。"_s
                                        << u"3 Workers online, 1 running."_s;
        QTest::newRow("summaryIdle, one stays plural")
            << K::summaryIdle << 1 << 0 << none << u"1 个 Worker 在线，等待任务。"_s
            << u"1 Workers online, waiting for tasks."_s;
        QTest::newRow("summaryStale") << K::summaryStale << 2 << 0 << none << u"2 个 Worker 心跳已过期。"_s
                                      << u"2 Workers have expired heartbeats."_s;
        QTest::newRow("summaryOffline") << K::summaryOffline << 0 << 0 << none << u"当前没有 Worker 在线。"_s
                                        << u"No Workers online right now."_s;
        // Without a heartbeat the clock's own time shows (the fake clock stands at 09:30).
        QTest::newRow("no heartbeat time")
            << K::recentHeartbeat << 0 << 0 << none << u"最近心跳：09:30"_s << u"Recent heartbeat: 09:30"_s;
        // Built from local time, so no shift applies. Midnight must read 00:00, with both zeros
        // and on a 24-hour clock.
        QTest::newRow("midnight") << K::heartbeatExpired << 0 << 0 << std::optional(DateTime::local(2026, 3, 14, 0, 0))
                                  << u"心跳已过期（00:00），请检查终端是否仍在运行。"_s
                                  << u"Heartbeat expired (00:00). Check whether the terminal is still running."_s;
        // 17:05 UTC plus eight hours is 25:05, which is 01:05 on the next day. It checks the
        // leading zeros and that the change of day leaves no mark in the text.
        QTest::newRow("single digits") << K::recentHeartbeat << 0 << 0
                                       << std::optional(DateTime::utc(2026, 3, 13, 17, 5)) << u"最近心跳：01:05"_s
                                       << u"Recent heartbeat: 01:05"_s;
    }

    void statusTexts()
    {
        QFETCH(NimboWorkerStatusKind, kind);
        QFETCH(int, count);
        QFETCH(int, running);
        QFETCH(std::optional<DateTime>, heartbeat);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        // Not moved during the test, so the row without a heartbeat time can rely on its starting
        // hour.
        const FakeClock clock;
        NimboWorkerStatusDescription status;
        status.kind = kind;
        status.count = count;
        status.runningCount = running;
        status.lastHeartbeatAt = heartbeat;
        // True asks for Chinese, false for English. Both calls get the same status, so the
        // language is the one thing that differs.
        QCOMPARE(nimboWorkerStatusText(true, status, clock), zh);
        QCOMPARE(nimboWorkerStatusText(false, status, clock), en);
    }

    // The stored custom name wins in both languages; a blank one gives each language's default.
    void theSupervisorsName()
    {
        FakeClock clock;
        MemoryPreferencesStore store;
        // Loaded from an empty store, so no custom name exists yet and each language falls back to
        // its own default.
        auto settings = loadedController(&store, clock);
        QCOMPARE(nimboNameOf(true, settings->nimboPreferences()), QStringLiteral("DOdiz"));
        // The language can be given as a flag or as a set of localizations; the two forms must
        // agree, and the test mixes them.
        QCOMPARE(nimboNameOf(AppLocalizations::english(), settings->nimboPreferences()),
                 QStringLiteral("Vode RO Rerevadira"));

        // Two spaces before and one after are cut off, so both languages show just the two
        // characters.
        QVERIFY(settings->setNimboName(QStringLiteral("  小云 ")));
        QCOMPARE(nimboNameOf(true, settings->nimboPreferences()), QStringLiteral("小云"));
        QCOMPARE(nimboNameOf(false, settings->nimboPreferences()), QStringLiteral("小云"));

        // Three spaces are accepted, not refused: the call answers true and works as clearing the
        // name.
        QVERIFY(settings->setNimboName(QStringLiteral("   ")));
        QCOMPARE(nimboNameOf(true, settings->nimboPreferences()), QStringLiteral("DOdiz"));
        QCOMPARE(nimboNameOf(false, settings->nimboPreferences()), QStringLiteral("Vode RO Rerevadira"));

        // A card's own copy of the name reads the same way.
        QCOMPARE(nimboNameOf(false, QStringLiteral("\t")), QStringLiteral("Vode RO Rerevadira"));
        QCOMPARE(nimboNameOf(true, QStringLiteral(" Sky ")), QStringLiteral("Sky"));
    }

    // The root answers a hand-off either with a ready sentence or with a marker string. Markers
    // are turned into words in the screen's language here, and the supervisor's name is worked
    // into the text for a missing Worker; the text for a task already running does not mention it.
    void resultTexts()
    {
        const QString noWorkerZh =
            nimboQueueResultText(true, QStringLiteral("__NIMBO_NO_AVAILABLE_WORKER__"), u"小云"_s);
        QCOMPARE(noWorkerZh, u"没有在线 Worker，任务先交给小云等着；去设置启动一台。"_s);
        QCOMPARE(nimboQueueResultText(false, QStringLiteral("__NIMBO_NO_AVAILABLE_WORKER__"), u"Sky"_s),
                 u"No Worker online — the task waits for Sky. Start one in Settings."_s);
        QCOMPARE(nimboQueueResultText(true, QStringLiteral("__NIMBO_TASK_ALREADY_RUNNING__"), u"小云"_s),
                 u"这条待办正在本机 Worker 上执行，无需重复加入；本轮结束后可再派发一次。"_s);
        QCOMPARE(nimboQueueResultText(false, QStringLiteral("__NIMBO_TASK_ALREADY_RUNNING__"), u"Sky"_s),
                 u"This todo is already running on a local Worker, so there is no need to queue it again. You can "
                 u"dispatch it once more after this run finishes."_s);
        // The root's own answers pass unchanged in either language, a near miss of a code too.
        for (const bool chinese : {true, false}) {
            // The second answer lacks the two closing underscores of the real marker. It must come
            // back untouched, so markers are matched as a whole and not by their beginning.
            for (const QString &answer : {u"已加入「Mac」的本机执行队列。"_s, u"__NIMBO_NO_AVAILABLE_WORKER"_s})
                QCOMPARE(nimboQueueResultText(chinese, answer, u"Sky"_s), answer);
        }
    }

    // A failed check says why in words: the catalogue text of a code (never the code's name), the
    // engine's own sentence of a state error in the screen's language, any other error's text.
    void aFailedCheckSaysWhy()
    {
        // The error is taken by its own type and wrapped as it is, so the function under test has
        // to find out what it holds. That also lets a plain int be passed below.
        const auto text = [](const AppLocalizations &l10n, auto error) {
            return nimboCheckFailedText(l10n, std::make_exception_ptr(error));
        };
        const AppLocalizations &zh = AppLocalizations::chinese();
        const AppLocalizations &en = AppLocalizations::english();
        QCOMPARE(text(zh, AppError(AppErrorCode::syncAlreadyRunning)), u"检查失败：已有同步进行中，请稍后再试。"_s);
        // The same code gives each language its own catalogue sentence behind its own prefix.
        QCOMPARE(text(en, AppError(AppErrorCode::syncAlreadyRunning)),
                 u"Check failed: A sync is already in progress. Please try again later."_s);
        // The engine's sentence is written in Chinese. An English screen gets its translation,
        // while a Chinese one shows it as it came.
        QCOMPARE(text(en, StateError(u"无法访问工作区，请重新选择该目录。"_s)),
                 u"Check failed: Can't reach the workspace. Choose the folder again."_s);
        QCOMPARE(text(zh, StateError(u"无法访问工作区，请重新选择该目录。"_s)),
                 u"检查失败：无法访问工作区，请重新选择该目录。"_s);
        // Text from a standard exception is appended as it stands, without translation, even on a
        // Chinese screen.
        QCOMPARE(text(zh, std::runtime_error("socket closed")), u"检查失败：socket closed"_s);
        // An int has no message to show, so the fallback words stand in for it.
        QCOMPARE(text(en, 42), u"Check failed: Unknown error"_s);
    }
};

VELLORA_TEST_MAIN(NimboTextsTest)
#include "nimbo_texts_test.moc"
