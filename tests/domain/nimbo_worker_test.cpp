/*
 * Checks how Workers are read, written, merged and chosen. The reading tests parse JSON text and
 * pass it to fromJson with a fake clock, which supplies the time where the input has no usable
 * one, then compare fields or the text written back. The document tests do the same one level up,
 * where a list of Workers has its own update time. The rest build Workers with the worker helper
 * and call the static functions that merge a remote list into a local one, pick a Worker for a
 * task or decide who may claim it; those answers are compared by id where the id is enough.
 */
#include "core/errors.h"
#include "core/json.h"
#include "domain/nimbo/nimbo_worker.h"
#include "domain/nimbo/nimbo_workers_document.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

#include <QRegularExpression>

using namespace vellora;

namespace {

// A function, not a static: local times must be made after the test main pins the time zone.
DateTime fixedNow()
{
    // The expected texts rely on a zone eight hours ahead of UTC: 09:30 here must be written as
    // 01:30Z.
    return DateTime::local(2026, 3, 14, 9, 30);
}

// Fills in what the tests do not vary, so that two Workers built from the same arguments are
// equal. The default has no workspace path, which the local CLI choice treats as not runnable
// here.
NimboWorker worker(const QString &id, std::optional<QString> path = std::nullopt,
                   NimboAgentProvider provider = NimboAgentProvider::cursorAgent, bool enabled = true)
{
    NimboWorker w;
    w.id = id;
    w.name = id.toUpper();
    w.agentProvider = provider;
    w.workspacePath = std::move(path);
    w.enabled = enabled;
    // A fixed past time, distinct from fixedNow, so a value taken from the clock by mistake would
    // show up in a comparison.
    w.updatedAt = DateTime::utc(2026, 3, 1, 8);
    return w;
}

QStringList ids(const QList<NimboWorker> &workers)
{
    QStringList list;
    for (const NimboWorker &w : workers)
        list.append(w.id);
    return list;
}

// Turns "no Worker chosen" into a text that no test uses as an id, so one string comparison covers
// both outcomes.
QString idOf(const std::optional<NimboWorker> &w)
{
    return w ? w->id : QStringLiteral("<none>");
}

} // namespace

// QTest runs the private slots as tests. A slot whose name ends in _data fills a table first, and
// the slot with the same name without that ending then runs once per row.
class NimboWorkerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyObjectReadsAsNewWorker()
    {
        test::FakeClock clock(fixedNow());
        const NimboWorker w = NimboWorker::fromJson(Json::object(), clock);
        QVERIFY(w.id.startsWith(u"worker_"));
        // mid(7) skips the seven characters of "worker_". toLongLong gives 0 for text that is not
        // a number, so a malformed suffix fails here as well. The bound is "at least" the clock's
        // microseconds, not equal, because ids made at the same instant still have to differ.
        QVERIFY(w.id.mid(7).toLongLong() >= fixedNow().microsecondsSinceEpoch());
        QCOMPARE(w.name, QStringLiteral("未命名 Worker"));
        QCOMPARE(w.systemPrompt, QString());
        QCOMPARE(w.agentProvider, NimboAgentProvider::cursorAgent);
        QVERIFY(!w.workspacePath && !w.workspaceLabel && !w.homeDeviceId);
        QVERIFY(w.enabled);
        // The stored time is in UTC even though the clock gives a local one.
        QCOMPARE(w.updatedAt, fixedNow().toUtc());
        // Two reads never share an id, even within one microsecond.
        QVERIFY(NimboWorker::fromJson(Json::object(), clock).id != w.id);
    }

    // What a read keeps, shown as the local form written back.
    void lenientReads_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("written");
        // The part of the written form that several rows share. The path comes after it, as the
        // last key, and the comparison is on text, so the key order counts.
        const QString tail = QStringLiteral(R"("enabled":true,"updatedAt":"2026-03-01T08:00:00.000Z")");
        // Blank text is treated like a missing value: the name gets its default, while path and
        // device id become null. Text that has content is trimmed. The input has no provider and
        // no enabled flag, so cursorAgent and true are filled in.
        QTest::newRow("trims, blanks become defaults")
            << R"({"id":" w1 ","name":"  ","systemPrompt":" do it ","workspacePath":"  ","workspaceLabel":" app ",)"
               R"("homeDeviceId":"","updatedAt":"2026-03-01T08:00:00Z"})"
            << R"({"id":"w1","name":"未命名 Worker","systemPrompt":"do it","agentProvider":"cursorAgent",)"
               R"("workspaceLabel":"app","homeDeviceId":null,)"
                   + tail + R"(,"workspacePath":null})";
        QTest::newRow("nulls take defaults")
            << R"({"id":"w1","name":"A","systemPrompt":null,"agentProvider":null,"workspacePath":null,)"
               R"("enabled":null,"updatedAt":"2026-03-01T08:00:00Z"})"
            << R"({"id":"w1","name":"A","systemPrompt":"","agentProvider":"cursorAgent","workspaceLabel":null,)"
               R"("homeDeviceId":null,)"
                   + tail + R"(,"workspacePath":null})";
        // "Codex" differs from "codex" by its capital, so it falls back on cursorAgent instead of
        // failing. The local CLI choice below is looser and does accept "Codex" as provider text.
        QTest::newRow("provider by exact name only")
            << R"({"id":"w1","name":"A","agentProvider":"Codex","updatedAt":"2026-03-01T08:00:00Z"})"
            << R"({"id":"w1","name":"A","systemPrompt":"","agentProvider":"cursorAgent","workspaceLabel":null,)"
               R"("homeDeviceId":null,)"
                   + tail + R"(,"workspacePath":null})";
        QTest::newRow("codex, disabled, path kept")
            << R"({"id":"w1","name":"A","agentProvider":"codex","enabled":false,"workspacePath":" /w/app ",)"
               R"("homeDeviceId":"mac-1","updatedAt":"2026-03-01T08:00:00Z"})"
            << R"({"id":"w1","name":"A","systemPrompt":"","agentProvider":"codex","workspaceLabel":null,)"
               R"("homeDeviceId":"mac-1","enabled":false,"updatedAt":"2026-03-01T08:00:00.000Z",)"
               R"("workspacePath":"/w/app"})";
        // A time without a zone is read as local, so 16:00 becomes 08:00Z. The fraction has six
        // digits when there are microseconds to keep and three otherwise.
        QTest::newRow("local time is kept as UTC")
            << R"({"id":"w1","name":"A","updatedAt":"2026-03-01 16:00:00.123456"})"
            << R"({"id":"w1","name":"A","systemPrompt":"","agentProvider":"cursorAgent","workspaceLabel":null,)"
               R"("homeDeviceId":null,"enabled":true,"updatedAt":"2026-03-01T08:00:00.123456Z","workspacePath":null})";
        // The time comes from the clock here: 09:30 local on 14 March is 01:30Z.
        QTest::newRow("unparsable time is now")
            << R"({"id":"w1","name":"A","updatedAt":"yesterday"})"
            << R"({"id":"w1","name":"A","systemPrompt":"","agentProvider":"cursorAgent","workspaceLabel":null,)"
               R"("homeDeviceId":null,"enabled":true,"updatedAt":"2026-03-14T01:30:00.000Z","workspacePath":null})";
    }

    void lenientReads()
    {
        QFETCH(QString, input);
        QFETCH(QString, written);
        test::FakeClock clock(fixedNow());
        const NimboWorker w = NimboWorker::fromJson(json::parse(input), clock);
        QCOMPARE(json::toCompactText(w.toJson()), written);
        // Reading the written form must give an equal Worker, so the trimming and defaulting have
        // nothing left to change on a second pass.
        QCOMPARE(NimboWorker::fromJson(w.toJson(), clock), w);
    }

    // Null and absent values take defaults, but a value of the wrong JSON kind is an error. There
    // is no conversion: the text "yes" is not a boolean and 5 is not a name.
    void wrongKindsFail_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("name number") << R"({"name":5})";
        QTest::newRow("enabled text") << R"({"enabled":"yes"})";
        QTest::newRow("updatedAt number") << R"({"updatedAt":17})";
        QTest::newRow("provider number") << R"({"agentProvider":1})";
        QTest::newRow("path list") << R"({"workspacePath":[]})";
        QTest::newRow("not an object") << R"(["w1"])";
    }

    void wrongKindsFail()
    {
        QFETCH(QString, input);
        test::FakeClock clock(fixedNow());
        QVERIFY_THROWS_EXCEPTION(FormatError, NimboWorker::fromJson(json::parse(input), clock));
    }

    void syncFormLeavesThePathOut()
    {
        NimboWorker w = worker(QStringLiteral("w1"), QStringLiteral("/Users/me/app"), NimboAgentProvider::codex);
        w.workspaceLabel = QStringLiteral("app");
        const QString sync = json::toCompactText(w.toSyncJson());
        QCOMPARE(sync, QStringLiteral(R"({"id":"w1","name":"W1","systemPrompt":"","agentProvider":"codex",)"
                                      R"("workspaceLabel":"app","homeDeviceId":null,"enabled":true,)"
                                      R"("updatedAt":"2026-03-01T08:00:00.000Z"})"));
        // Removing the closing brace from the sync form and appending the path must give the local
        // form, which proves that the path is the one difference between the two.
        QCOMPARE(json::toCompactText(w.toJson()),
                 sync.chopped(1) + QStringLiteral(R"(,"workspacePath":"/Users/me/app"})"));

        NimboWorkersDocument document{{w}, DateTime::utc(2026, 3, 2)};
        QVERIFY(!json::toCompactText(document.toJson()).contains(u"/Users/me"));
        // The Worker inside the document writes its own "updatedAt", dated 1 March. Looking for
        // the key alone would therefore find a match, so the search includes the date that was
        // given to the document before.
        QVERIFY(!json::toCompactText(NimboWorkersDocument{{w}, std::nullopt}.toJson())
                     .contains(u"\"updatedAt\":\"2026-03-02"));
    }

    // One unreadable Worker must not cost the user every other Worker on the list.
    void listsSkipUnreadableWorkers()
    {
        test::FakeClock clock(fixedNow());
        // Three of the five entries are unreadable: a number, a null, and an object whose enabled
        // flag is text. The good ones stand before, between and after them, so stopping at the
        // first failure would lose "c".
        const Json array =
            json::parse(QStringLiteral(R"([{"id":"a"},7,{"id":"b","enabled":"no"},null,{"id":"c","name":"C"}])"));

        // ignoreMessage covers a single message and fails the test if it does not come, so it is
        // set again before the second read.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Skipped a Worker")));
        QCOMPARE(ids(NimboWorker::listFromJson(array, clock)), QStringList({"a", "c"}));

        Json object = Json::object();
        object["workers"] = array;
        object["updatedAt"] = "not a time";
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Skipped a Worker")));
        const NimboWorkersDocument document = NimboWorkersDocument::fromJson(object, clock);
        QCOMPARE(ids(document.workers), QStringList({"a", "c"}));
        // An unreadable time leaves the document without one. A Worker in the same position gets
        // the clock's time instead.
        QVERIFY(!document.updatedAt);

        // Skipping applies to entries; a value that is not a list at all is refused. The document
        // reader is more tolerant and turns such a "workers" value into an empty list, as the
        // table below shows.
        QVERIFY_THROWS_EXCEPTION(FormatError, NimboWorker::listFromJson(Json::object(), clock));
    }

    void documentReadsLeniently_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("workerIds");
        QTest::addColumn<QString>("updatedAt");
        QTest::newRow("empty") << "{}" << QStringList() << QString();
        QTest::newRow("workers not a list") << R"({"workers":{"id":"a"},"updatedAt":5})" << QStringList() << QString();
        QTest::newRow("both") << R"({"workers":[{"id":"a"},{"id":"b"}],"updatedAt":"2026-03-02T00:00:00Z"})"
                              << QStringList({"a", "b"}) << QStringLiteral("2026-03-02T00:00:00.000Z");
    }

    void documentReadsLeniently()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, workerIds);
        QFETCH(QString, updatedAt);
        test::FakeClock clock(fixedNow());
        const auto document = NimboWorkersDocument::fromJson(json::parse(input), clock);
        QCOMPARE(ids(document.workers), workerIds);
        // An empty text in the table stands for a document without a time.
        QCOMPARE(document.updatedAt ? document.updatedAt->toIso8601() : QString(), updatedAt);
    }

    // The result follows the remote order, then adds the Workers known only locally. For an id on
    // both sides the remote fields are taken and the local path is put back.
    void mergeKeepsLocalFolders()
    {
        NimboWorker localA = worker(QStringLiteral("a"), QStringLiteral("/w/a"));
        localA.workspaceLabel = QStringLiteral("old");
        const NimboWorker localC = worker(QStringLiteral("c"), QStringLiteral("/w/c"));

        // There is no local "b", so there is no path to restore and the remote one must be
        // dropped, not kept.
        NimboWorker remoteB = worker(QStringLiteral("b"), QStringLiteral("/elsewhere/b"));
        NimboWorker remoteA = worker(QStringLiteral("a"));
        remoteA.name = QStringLiteral("Renamed");
        remoteA.workspaceLabel = QStringLiteral("new");
        remoteA.enabled = false;
        remoteA.updatedAt = DateTime::utc(2026, 3, 5);

        const auto merged = NimboWorkersDocument::mergeRemotePreservingLocalPaths({localA, localC}, {remoteB, remoteA});
        QCOMPARE(ids(merged), QStringList({"b", "a", "c"}));
        // A path from another computer means nothing here.
        QVERIFY(!merged[0].workspacePath);
        // Built from the remote copy, so name, label, enabled flag and time must all come from
        // there; the local label "old" is lost.
        NimboWorker expectedA = remoteA;
        expectedA.workspacePath = QStringLiteral("/w/a");
        QCOMPARE(merged[1], expectedA);
        QCOMPARE(merged[2], localC);
    }

    void labelFromPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::newRow("unix") << "/Users/me/proj"
                              << "proj";
        // Backslashes count as separators on every platform, and a trailing one does not produce
        // an empty label.
        QTest::newRow("windows with trailing separator") << R"(C:\Users\me\proj\)"
                                                         << "proj";
        QTest::newRow("spaces around") << "  /a/b/  "
                                       << "b";
        // With no name between the separators the text itself is returned, so a path that is not
        // blank still has a label.
        QTest::newRow("slashes only") << "///"
                                      << "///";
        QTest::newRow("blank") << "   "
                               << "";
        QTest::newRow("bare name") << "proj"
                                   << "proj";
    }

    void labelFromPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, label);
        QCOMPARE(NimboWorker::labelFromPath(path), label);
    }

    void dispatchChoice()
    {
        const NimboWorker a = worker(QStringLiteral("a"));
        const NimboWorker b = worker(QStringLiteral("b"));
        QCOMPARE(idOf(NimboWorker::resolveForQueue({a})), QStringLiteral("a"));
        // With two candidates and no preference the answer is none, not the first one.
        QCOMPARE(idOf(NimboWorker::resolveForQueue({a, b})), QStringLiteral("<none>"));
        QCOMPARE(idOf(NimboWorker::resolveForQueue({})), QStringLiteral("<none>"));
        QCOMPARE(idOf(NimboWorker::resolveForDispatch({a, b}, b)), QStringLiteral("b"));
        // A preferred Worker that is not available falls back on the only available one.
        QCOMPARE(idOf(NimboWorker::resolveForDispatch({a}, b)), QStringLiteral("a"));
        QCOMPARE(idOf(NimboWorker::resolveForDispatch({a, b}, std::nullopt)), QStringLiteral("<none>"));
    }

    // The list is first narrowed to enabled Workers with a path, then by provider if it is
    // recognised. A preferred id still in the list wins; otherwise a Worker is returned if it is
    // the last one left.
    void localCliChoice_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("expected");
        // Workers: cursor (local), codex (local), codex without workspace, codex disabled.
        QTest::newRow("provider text is lenient") << "Codex"
                                                  << ""
                                                  << "codex";
        // The provider filter removes "cursor" before the preference is looked at, which leaves
        // "codex" alone.
        QTest::newRow("preferred of another provider") << "codex"
                                                       << "cursor"
                                                       << "codex";
        QTest::newRow("preferred id among two") << ""
                                                << " cursor "
                                                << "cursor";
        QTest::newRow("two left, no preference") << ""
                                                 << ""
                                                 << "<none>";
        // Had "gemini" been mapped to the default provider, "cursor" would be the one left and
        // would be returned.
        QTest::newRow("unknown provider does not filter") << "gemini"
                                                          << "codex"
                                                          << "codex";
        // "remote" has no path and is out, but "cursor" and "codex" both remain, so there is no
        // single fallback.
        QTest::newRow("preferred not local") << ""
                                             << "remote"
                                             << "<none>";
    }

    void localCliChoice()
    {
        QFETCH(QString, provider);
        QFETCH(QString, preferred);
        QFETCH(QString, expected);
        // "remote" and "off" are both codex Workers. If either got through, the first two rows
        // would find more than one candidate and give none.
        const QList<NimboWorker> workers{
            worker(QStringLiteral("cursor"), QStringLiteral("/w/1")),
            worker(QStringLiteral("codex"), QStringLiteral("/w/2"), NimboAgentProvider::codex),
            worker(QStringLiteral("remote"), std::nullopt, NimboAgentProvider::codex),
            worker(QStringLiteral("off"), QStringLiteral("/w/3"), NimboAgentProvider::codex, false),
        };
        const auto chosen = NimboWorker::resolveForLocalCli(
            workers, {.providerText = provider,
                      .preferredWorkerId = preferred.isEmpty() ? std::nullopt : std::optional(preferred)});
        QCOMPARE(idOf(chosen), expected);
    }

    // The Worker asking is "a". A target that is not blank after trimming decides alone; the
    // fallback matters when there is no target.
    void claimOwner_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<bool>("claims");
        QTest::newRow("aimed here") << " a "
                                    << "b" << true;
        // Being the fallback does not allow "a" to take a task aimed at "b".
        QTest::newRow("aimed elsewhere") << "b"
                                         << "a" << false;
        QTest::newRow("unaimed, this is the fallback") << ""
                                                       << "a" << true;
        QTest::newRow("unaimed, another is the fallback") << "  "
                                                          << "b" << false;
        QTest::newRow("unaimed, nobody online") << ""
                                                << "" << false;
    }

    void claimOwner()
    {
        QFETCH(QString, target);
        QFETCH(QString, fallback);
        QFETCH(bool, claims);
        const bool result = NimboWorker::canClaimQueuedTask(
            {.worker = worker(QStringLiteral("a")),
             .targetWorkerId = target,
             .fallbackWorker = fallback.isEmpty() ? std::nullopt : std::optional(worker(fallback))});
        QCOMPARE(result, claims);
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so its moc file has to be included after
// it.
VELLORA_TEST_MAIN_CORE(NimboWorkerTest)
#include "nimbo_worker_test.moc"
