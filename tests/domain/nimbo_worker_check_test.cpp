/*
 * Tests the checklist that tells a user what keeps a Worker from running, and the texts shown for
 * it. The helpers worker() and status() make the two inputs, buildNimboWorkerChecks turns them
 * into items, and describe() flattens those into one line to compare with a table. The later tests
 * pass the items, with the same worker, on to the detail text. Items are reached by position:
 * workspace, running and heartbeat come first, and the agent item follows when the Worker is not
 * online.
 */
#include "domain/nimbo/nimbo_worker_check.h"
#include "support/test_main.h"

using namespace vellora;

// Lets the enum serve as a test table column. The macro belongs at global scope, outside any
// namespace.
Q_DECLARE_METATYPE(vellora::NimboWorkerPresence)

namespace {

QString name(NimboWorkerCheckId id)
{
    // Indexed by the enum's numeric value without a range check, so the order must match the enum,
    // and a new enumerator needs an entry here too.
    static const char *names[] = {"workspace", "running", "heartbeat", "agent"};
    return QString::fromLatin1(names[static_cast<int>(id)]);
}

QString name(NimboWorkerCheckState state)
{
    static const char *names[] = {"ok", "attention", "blocked"};
    return QString::fromLatin1(names[static_cast<int>(state)]);
}

QString name(const std::optional<NimboWorkerCheckAction> &action)
{
    // An item without an action prints "-", which keeps three fields per item in the expected
    // lines.
    static const char *names[] = {"chooseWorkspace", "launch", "refreshStatus", "openAgentGuide"};
    return action ? QString::fromLatin1(names[static_cast<int>(*action)]) : QStringLiteral("-");
}

// "id state action" per item, joined by " | ": one readable line per case.
QString describe(const QList<NimboWorkerCheckItem> &items)
{
    // The heartbeat time is left out of this text, so tests that care about it read the items
    // directly.
    QStringList lines;
    for (const NimboWorkerCheckItem &item : items)
        lines << name(item.id) + u' ' + name(item.state) + u' ' + name(item.action);
    return lines.join(QStringLiteral(" | "));
}

// The agent provider keeps its default here; a test that needs a certain one sets it afterwards.
NimboWorker worker(bool enabled, bool hasWorkspace)
{
    NimboWorker w;
    w.id = QStringLiteral("worker_1");
    w.name = QStringLiteral("Mac");
    w.enabled = enabled;
    // Path and label are set together or not at all. With neither, the workspace item is expected
    // to be blocked.
    if (hasWorkspace) {
        w.workspacePath = QStringLiteral("/home/me/projects/alpha");
        w.workspaceLabel = QStringLiteral("alpha");
    }
    return w;
}

// Fills in just the presence and the heartbeat, and leaves the kind and the counts at their
// defaults.
NimboWorkerStatusDescription status(NimboWorkerPresence presence, std::optional<DateTime> heartbeat = {})
{
    NimboWorkerStatusDescription s;
    s.presence = presence;
    s.lastHeartbeatAt = heartbeat;
    return s;
}

} // namespace

class NimboWorkerCheckTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // In these rows toFix equals the number of items whose state is not ok, so attention and
    // blocked weigh the same.
    void itemsForEveryCase_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hasWorkspace");
        QTest::addColumn<NimboWorkerPresence>("presence");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("toFix");
        using P = NimboWorkerPresence;
        // An online Worker gets three items, with no agent item at all.
        const QString allOk = QStringLiteral("workspace ok - | running ok - | heartbeat ok -");
        QTest::newRow("enabled, folder, online idle") << true << true << P::onlineIdle << allOk << 0;
        QTest::newRow("enabled, folder, online running") << true << true << P::onlineRunning << allOk << 0;
        QTest::newRow("enabled, folder, offline")
            << true << true << P::offline
            << "workspace ok - | running attention launch | heartbeat attention refreshStatus | "
               "agent attention openAgentGuide"
            << 3;
        // Same items and count as offline: a stale presence earns no milder wording.
        QTest::newRow("enabled, folder, stale counts as not online")
            << true << true << P::stale
            << "workspace ok - | running attention launch | heartbeat attention refreshStatus | "
               "agent attention openAgentGuide"
            << 3;
        // Without a folder the running item offers chooseWorkspace in place of launch, so the
        // first two items lead to the same step.
        QTest::newRow("enabled, no folder, offline")
            << true << false << P::offline
            << "workspace blocked chooseWorkspace | running attention chooseWorkspace | "
               "heartbeat attention refreshStatus | agent attention openAgentGuide"
            << 4;
        // The items are judged separately: running stays ok although the workspace is blocked.
        QTest::newRow("enabled, no folder, online elsewhere")
            << true << false << P::onlineIdle << "workspace blocked chooseWorkspace | running ok - | heartbeat ok -"
            << 1;
        // Being disabled turns the running item into blocked and takes away its action.
        QTest::newRow("disabled, folder, offline")
            << false << true << P::offline
            << "workspace ok - | running blocked - | heartbeat attention refreshStatus | agent attention openAgentGuide"
            << 3;
        // Disabled also outweighs an online presence, while the heartbeat item still reports ok.
        QTest::newRow("disabled, folder, online")
            << false << true << P::onlineIdle << "workspace ok - | running blocked - | heartbeat ok -" << 1;
        // The presence passed is unknown, which gives the same heartbeat and agent items as
        // offline does.
        QTest::newRow("disabled, no folder, offline")
            << false << false << P::unknown
            << "workspace blocked chooseWorkspace | running blocked - | heartbeat attention refreshStatus | "
               "agent attention openAgentGuide"
            << 4;
        QTest::newRow("disabled, no folder, online")
            << false << false << P::onlineRunning
            << "workspace blocked chooseWorkspace | running blocked - | heartbeat ok -" << 2;
    }

    void itemsForEveryCase()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, hasWorkspace);
        QFETCH(NimboWorkerPresence, presence);
        QFETCH(QString, expected);
        QFETCH(int, toFix);
        const QList<NimboWorkerCheckItem> items =
            buildNimboWorkerChecks(status(presence), worker(enabled, hasWorkspace));
        // One comparison covers the number of items, their order, states and actions.
        QCOMPARE(describe(items), expected);
        QCOMPARE(nimboWorkerChecksToFix(items), qsizetype(toFix));
    }

    void onlineMeansThePresenceAloneAndTheHeartbeatRidesOnItsItem()
    {
        // An hour-old heartbeat with an online presence still counts as online here.
        const DateTime heartbeat = DateTime::local(2026, 3, 14, 8, 30);
        const QList<NimboWorkerCheckItem> items =
            buildNimboWorkerChecks(status(NimboWorkerPresence::onlineIdle, heartbeat), worker(true, true));
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(2).heartbeatAt, std::optional(heartbeat));
        // The time belongs to the heartbeat item; the two before it leave it empty.
        QVERIFY(!items.at(0).heartbeatAt && !items.at(1).heartbeatAt);
    }

    void detailsInBothLanguages()
    {
        const QLocale timeLocale(QLocale::German); // 24-hour "HH:mm"
        NimboWorker w = worker(true, true);
        w.agentProvider = NimboAgentProvider::codex;
        // Offline is chosen because it yields all four items, so one loop reaches the text of each
        // check.
        const QList<NimboWorkerCheckItem> items =
            buildNimboWorkerChecks(status(NimboWorkerPresence::offline, DateTime::local(2026, 3, 14, 21, 5)), w);
        QStringList zh;
        QStringList en;
        for (const NimboWorkerCheckItem &item : items) {
            // The flag picks the language, true for Chinese and false for English, while the
            // locale shapes the time within the text.
            zh << nimboWorkerCheckDetail(item, w, true, timeLocale);
            en << nimboWorkerCheckDetail(item, w, false, timeLocale);
        }
        // The heartbeat at 21 hours and 5 minutes must show as 21:05 in both languages.
        QCOMPARE(zh, QStringList({"已绑定：alpha", "没在跑。启动后保持终端窗口开着。", "最近一次心跳 21:05。",
                                  "已选 Codex；装没装、登没登录这里看不出来，按官方步骤走一遍。"}));
        QCOMPARE(en, QStringList({"Bound: alpha", "Not running. Start it and keep the terminal window open.",
                                  "Last heartbeat 21:05.",
                                  "Codex selected. Whether it is installed / signed in cannot be detected here — "
                                  "follow the official steps."}));
    }

    void detailsOfTheOtherCases()
    {
        // A blank label falls back to the path.
        NimboWorker w = worker(false, true);
        w.workspaceLabel = QStringLiteral("  ");
        // No heartbeat is given, so this status leads to the "never received" text below.
        const auto items = buildNimboWorkerChecks(status(NimboWorkerPresence::offline), w);
        QCOMPARE(nimboWorkerCheckDetail(items.at(0), w, true), QStringLiteral("已绑定：/home/me/projects/alpha"));
        // The Worker is offline as well, but being disabled decides the text.
        QCOMPARE(nimboWorkerCheckDetail(items.at(1), w, false), QStringLiteral("Disabled — enable it first."));
        QCOMPARE(nimboWorkerCheckDetail(items.at(2), w, true), QStringLiteral("从未收到心跳：还没成功启动过。"));
        // The provider was not set, so this is the default one. "Cursor Agent selected" is exactly
        // 21 characters long; the rest of the sentence is left open.
        QCOMPARE(nimboWorkerCheckDetail(items.at(3), w, false).left(21), QStringLiteral("Cursor Agent selected"));

        const NimboWorker bare = worker(true, false);
        // Online, so the list ends at position 2 and at(3) would be out of range.
        const auto online = buildNimboWorkerChecks(status(NimboWorkerPresence::onlineIdle), bare);
        QCOMPARE(nimboWorkerCheckDetail(online.at(0), bare, false),
                 QStringLiteral("No workspace yet — it needs a folder it can read and write."));
        QCOMPARE(nimboWorkerCheckDetail(online.at(1), bare, true), QStringLiteral("在线。"));
        // Labels and titles depend on the enum value and the language alone, so they need no item.
        QCOMPARE(nimboWorkerCheckActionLabel(NimboWorkerCheckAction::launch, true), QStringLiteral("启动 Worker"));
        QCOMPARE(nimboWorkerCheckTitle(NimboWorkerCheckId::running, false), QStringLiteral("Is the Worker running"));
    }
};

VELLORA_TEST_MAIN_CORE(NimboWorkerCheckTest)
#include "nimbo_worker_check_test.moc"
