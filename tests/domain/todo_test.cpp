/*
 * Checks how a to-do is written to JSON, read back, merged with a synced payload, patched through
 * copyWith and cut to length limits. The helpers at the top supply the inputs: a smallest readable
 * map that test rows overlay or thin out, a richly filled to-do with a matching fixture on disk,
 * and a sparse one. Table-driven tests come in pairs, where the slot ending in _data declares
 * columns and rows and its partner fetches them for one row at a time. Some expectations depend on
 * the local zone, which the calendar test takes to be Asia/Shanghai. Each test builds its own
 * values, so their order does not matter.
 */
#include "core/errors.h"
#include "core/json.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_limits.h"
#include "support/build_paths.h"
#include "support/test_main.h"

#include <QFile>
#include <QRegularExpression>

using namespace vellora;

namespace {

// Only the required keys.
Json minimal()
{
    return json::parse(
        QByteArrayView(R"({"id":"1","title":"t","estimatedPomodoros":1,"status":"pending",)"
                       R"("priority":"medium","isNimboTask":false,"sortOrder":0,)"
                       R"("createdAt":"2026-03-14T09:30:00.000","updatedAt":"2026-03-14T09:30:00.000"})"));
}

// The minimal map with `changes` laid over it and the `removed` keys taken out.
Json minimalWith(const QByteArray &changes, const QStringList &removed = {})
{
    // `changes` has to be a JSON object, "{}" meaning no change. A null in it stays in the map as
    // a null value, which is a different case from a key named in `removed`.
    Json json = minimal();
    const Json overlay = json::parse(QByteArrayView(changes));
    // Whole top-level values are replaced: a list or map given here is not merged with one already
    // present.
    for (const auto &[key, value] : overlay.items())
        json[key] = value;
    // Removal comes last, so a key named in both arguments ends up absent.
    for (const QString &key : removed)
        json.erase(json::toStd(key));
    return json;
}

// Takes a file name inside the fixtures folder and returns the raw bytes. The file is opened
// without text translation, so comparisons also see whitespace and line ends.
QByteArray fixture(const char *name)
{
    QFile file(test::sourcePath(u"/tests/domain/fixtures/") + QString::fromLatin1(name));
    // qFatal ends the whole test program, so a missing fixture cannot travel on as an empty array
    // and show up as a confusing mismatch.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// The to-do written in fixtures/todo_full.json.
Todo fullTodo()
{
    // Designated initialisers must follow the declaration order of the fields, so a new field goes
    // in at its declared place. A value changed here needs the same change in the fixture.
    // createdAt is local while updatedAt is UTC with microseconds, so both zone forms and the
    // finest precision get written.
    return Todo{
        .id = QStringLiteral("1718000000123456"),
        .title = QStringLiteral("写周报 ✓"),
        .note = QStringLiteral("带上上周的数字"),
        .estimatedPomodoros = 3,
        .status = TodoStatus::inProgress,
        .categoryId = QStringLiteral("todo_cat_work"),
        .categoryIds = {QStringLiteral("todo_cat_work"), QStringLiteral("list_home")},
        .priority = TodoPriority::high,
        .isNimboTask = true,
        .sortOrder = 7,
        .createdAt = DateTime::local(2026, 3, 14, 9, 30),
        .updatedAt = DateTime::utc(2026, 3, 14, 1, 31, 2, 123, 456),
        .backgroundColorId = QStringLiteral("4"),
        .plannedDate = DateTime::local(2026, 3, 15),
        .reminderAt = DateTime::local(2026, 3, 15, 8, 45),
        .groupId = QStringLiteral("group_1718000000000001"),
        .nimboExecutionStatus = QStringLiteral("completed"),
        .nimboExecutionSummary = QStringLiteral("已完成"),
        .nimboExecutionReport = QStringLiteral("# Report\n\n- line one\n- line two"),
        .nimboExecutionStartedAt = DateTime::local(2026, 3, 14, 10),
        .nimboExecutionEndedAt = DateTime::local(2026, 3, 14, 10, 20, 0, 500),
        .nimboExecutionRuns =
            {
                NimboExecutionRun{.conversationId = QStringLiteral("conv-1"),
                                  .sessionId = QStringLiteral("sess-1"),
                                  .status = QStringLiteral("completed"),
                                  .summary = QStringLiteral("first pass"),
                                  .finishedAt = DateTime::utc(2026, 3, 14, 2, 10),
                                  .logPath = QStringLiteral("/home/u/ws/.nimbo/logs/1.log"),
                                  .agentProvider = QStringLiteral("codex")},
                // An empty log path and a blank provider are left out of the map.
                NimboExecutionRun{.conversationId = QStringLiteral("conv-2"),
                                  .sessionId = QString(),
                                  .status = QStringLiteral("failed"),
                                  .summary = QStringLiteral("second pass"),
                                  .finishedAt = DateTime::local(2026, 3, 14, 10, 20, 0, 0, 1),
                                  .logPath = QString(),
                                  .agentProvider = QStringLiteral("  ")},
            },
        .nimboTargetWorkerId = QStringLiteral("worker_1"),
        .nimboTargetWorkerName = QStringLiteral("书房"),
        .nimboTargetDeviceId = QStringLiteral("device-a"),
        .nimboTargetAgentProvider = QStringLiteral("codex"),
        .nimboTargetSystemPrompt = QStringLiteral("Be brief."),
        .nimboQueuedAt = DateTime::local(2026, 3, 14, 9, 59),
        .nimboQueueOrder = 2,
        .nimboResumeAvailable = true,
        .subtasks =
            {
                TodoSubtask{QStringLiteral("1718000000123456_0"), QStringLiteral("收集数字"), true},
                TodoSubtask{QStringLiteral("1718000000123456_1"), QStringLiteral("写总结"), false},
            },
    };
}

Todo sparseTodo()
{
    return Todo{.id = QStringLiteral("42"),
                .title = QStringLiteral("buy milk"),
                .categoryId = QStringLiteral("list_home"),
                .createdAt = DateTime::local(2026, 3, 14, 9, 30),
                .updatedAt = DateTime::local(2026, 3, 14, 9, 30)};
}

} // namespace

// QtTest finds the private slots by name through the meta-object. A slot with a matching _data
// partner runs once per row of that table; the others run once. QFETCH looks a column up by the
// name of the variable and needs the same type as addColumn, so the two slots have to be changed
// together.
class TodoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Comparing bytes instead of parsed values also pins key order, indentation and the way dates
    // and non-ASCII text are written.
    void writesTheDocumentedFormByteForByte()
    {
        QCOMPARE(json::toFileBytes(fullTodo().toJson()), fixture("todo_full.json"));
        // Absent values are nulls with their keys present; no group is "groupId": null.
        QCOMPARE(json::toFileBytes(sparseTodo().toJson()), fixture("todo_sparse.json"));
    }

    // The expected payload is derived from the stored form by erasing one key, so a field added to
    // toJson but left out of toSyncPayload fails here without this test being touched.
    void syncPayloadDropsOnlyTheBadge()
    {
        const Json stored = sparseTodo().toJson();
        const Json payload = sparseTodo().toSyncPayload();
        QVERIFY(!payload.contains("showNewBadge"));
        // Presence is checked before the index, because indexing a const Json requires the key to
        // exist. The null has to be sent: the merge reads a null as "cleared" and a missing key as
        // "keep the local value".
        QVERIFY(payload.contains("groupId") && payload["groupId"].is_null());
        Json expected = stored;
        expected.erase("showNewBadge");
        QCOMPARE(json::toCompactText(payload), json::toCompactText(expected));
    }

    // Goes through text, not just through the Json value, so formatting and parsing of the dates
    // take part. The stamps cover 123456 microseconds in UTC and a single microsecond in local
    // time, where a loss of precision or zone would show.
    void roundTripKeepsMicrosecondsAndZones()
    {
        const Todo todo = fullTodo();
        const Todo back = Todo::fromJson(json::parse(json::toCompactText(todo.toJson())));
        QCOMPARE(back.updatedAt.microsecondsSinceEpoch(), todo.updatedAt.microsecondsSinceEpoch());
        QVERIFY(back.updatedAt.isUtc());
        QVERIFY(!back.createdAt.isUtc());
        QCOMPARE(back.nimboExecutionRuns[1].finishedAt.microsecond(), 1);
        // Everything else comes back as it was; the run's empty log path and blank provider were
        // never written.
        Todo expected = todo;
        // The source run holds an empty string and a blank string in these optionals, while the
        // one read back holds nothing. Without the two resets the comparison below would fail on
        // that difference alone.
        expected.nimboExecutionRuns[1].logPath.reset();
        expected.nimboExecutionRuns[1].agentProvider.reset();
        QVERIFY(back == expected);
        // Reading the fixture and writing it again gives the same bytes.
        QCOMPARE(json::toFileBytes(Todo::fromJson(json::parse(QByteArrayView(fixture("todo_full.json")))).toJson()),
                 fixture("todo_full.json"));
    }

    // Odd but accepted category and group values. Each row is laid over the minimal map, and
    // string literals in the QString columns are converted by QTest when the row is streamed.
    void readsLeniently_data()
    {
        QTest::addColumn<QByteArray>("changes");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("categoryId");
        QTest::addColumn<QStringList>("categoryIds");
        // A plain text column cannot hold an absent optional, so the empty string stands for "no
        // group" and the test maps the absent value to it.
        QTest::addColumn<QString>("groupId"); // empty: no group

        QTest::newRow("legacy category") << QByteArray(R"({"category":"list_old"})") << QStringList() << "list_old"
                                         << QStringList() << "";
        // A null categoryId counts as missing, so the older "category" key is still consulted. The
        // next row shows that a real categoryId makes that key irrelevant.
        QTest::newRow("null categoryId falls back to legacy")
            << QByteArray(R"({"categoryId":null,"category":"list_old"})") << QStringList() << "list_old"
            << QStringList() << "";
        QTest::newRow("categoryId wins over legacy")
            << QByteArray(R"({"categoryId":"a","category":"list_old"})") << QStringList() << "a" << QStringList() << "";
        QTest::newRow("no list at all") << QByteArray("{}") << QStringList() << "todo_cat_work" << QStringList() << "";
        // Of "a", 5, blank, null, " b ", "a" the reader drops the number, the blank and the null
        // and trims " b ", leaving a, b, a. The repeat stays: removing duplicates is the work of
        // normalizeCategoryIds, not of the reader.
        QTest::newRow("mixed categoryIds")
            << QByteArray(R"({"categoryId":"a","categoryIds":["a",5,"  ",null," b ","a"]})") << QStringList() << "a"
            << QStringList{"a", "b", "a"} << "";
        // A text where a list belongs gives an empty list; it is neither refused nor wrapped into
        // a one-element list.
        QTest::newRow("categoryIds as one text")
            << QByteArray(R"({"categoryIds":"a"})") << QStringList() << "todo_cat_work" << QStringList() << "";
        QTest::newRow("blank groupId") << QByteArray(R"({"groupId":" \t "})") << QStringList() << "todo_cat_work"
                                       << QStringList() << "";
        QTest::newRow("groupId trimmed") << QByteArray(R"({"groupId":"  group_1 "})") << QStringList()
                                         << "todo_cat_work" << QStringList() << "group_1";
        QTest::newRow("null groupId") << QByteArray(R"({"groupId":null})") << QStringList() << "todo_cat_work"
                                      << QStringList() << "";
    }

    // Checks only the three fields that the rows vary. QTEST compares each with the column of the
    // given name in the current row.
    void readsLeniently()
    {
        QFETCH(QByteArray, changes);
        QFETCH(QStringList, removed);
        const Todo todo = Todo::fromJson(minimalWith(changes, removed));
        QTEST(todo.categoryId, "categoryId");
        QTEST(todo.categoryIds, "categoryIds");
        QTEST(todo.groupId.value_or(QString()), "groupId");
    }

    // The subtask in the input has no "completed" key, so the default inside a nested element is
    // covered along with those of the to-do itself.
    void missingOptionalKeysTakeTheirDefaults()
    {
        const Todo todo = Todo::fromJson(minimalWith(R"({"subtasks":[{"id":"s","title":"x"}]})"));
        QVERIFY(!todo.note && !todo.firstCompletedAt && !todo.archivedAt && !todo.deletedAt);
        QVERIFY(!todo.backgroundColorId && !todo.plannedDate && !todo.reminderAt && !todo.groupId);
        QVERIFY(!todo.nimboExecutionStatus && !todo.nimboTargetWorkerId && !todo.nimboQueuedAt);
        // The badge defaults to true, unlike the other flags checked here: a map without the key
        // reads as a to-do that shows it.
        QCOMPARE(todo.showNewBadge, true);
        QCOMPARE(todo.nimboQueueOrder, 0);
        QCOMPARE(todo.nimboPaused, false);
        QCOMPARE(todo.nimboResumeAvailable, false);
        QVERIFY(todo.nimboExecutionRuns.isEmpty());
        QCOMPARE(todo.subtasks.size(), 1);
        QCOMPARE(todo.subtasks[0].completed, false);
        // Lists of another kind read as empty.
        const Todo odd = Todo::fromJson(minimalWith(R"({"subtasks":{},"nimboExecutionRuns":"x"})"));
        QVERIFY(odd.subtasks.isEmpty() && odd.nimboExecutionRuns.isEmpty());
    }

    // Each row breaks one thing in a map that is otherwise readable, so the exception can only
    // come from that change. Optional keys may be missing, but a value of the wrong kind is still
    // refused, as for note, groupId and reminderAt.
    void refusesBrokenMaps_data()
    {
        QTest::addColumn<QByteArray>("changes");
        QTest::addColumn<QStringList>("removed");

        QTest::newRow("no id") << QByteArray("{}") << QStringList{"id"};
        QTest::newRow("numeric title") << QByteArray(R"({"title":5})") << QStringList();
        QTest::newRow("unknown status") << QByteArray(R"({"status":"done"})") << QStringList();
        // Names are matched with their exact case; "Pending" is as unknown as "done".
        QTest::newRow("status in other case") << QByteArray(R"({"status":"Pending"})") << QStringList();
        QTest::newRow("unknown priority") << QByteArray(R"({"priority":"critical"})") << QStringList();
        QTest::newRow("real pomodoros") << QByteArray(R"({"estimatedPomodoros":1.5})") << QStringList();
        QTest::newRow("text flag") << QByteArray(R"({"isNimboTask":"true"})") << QStringList();
        QTest::newRow("no updatedAt") << QByteArray("{}") << QStringList{"updatedAt"};
        QTest::newRow("bad createdAt") << QByteArray(R"({"createdAt":"yesterday"})") << QStringList();
        // The key is optional, yet month 13 fails the whole to-do: an unreadable date is not
        // treated as an absent one.
        QTest::newRow("bad optional date") << QByteArray(R"({"plannedDate":"2026-13-01"})") << QStringList();
        QTest::newRow("numeric date") << QByteArray(R"({"reminderAt":1718000000})") << QStringList();
        QTest::newRow("numeric note") << QByteArray(R"({"note":5})") << QStringList();
        QTest::newRow("numeric groupId") << QByteArray(R"({"groupId":7})") << QStringList();
        QTest::newRow("text badge") << QByteArray(R"({"showNewBadge":"yes"})") << QStringList();
        // One bad element refuses the whole to-do even though the first subtask is fine. Execution
        // runs behave differently: there the bad element is skipped.
        QTest::newRow("subtask not a map")
            << QByteArray(R"({"subtasks":[{"id":"a","title":"x"},"b"]})") << QStringList();
        QTest::newRow("subtask without title") << QByteArray(R"({"subtasks":[{"id":"a"}]})") << QStringList();
    }

    void refusesBrokenMaps()
    {
        QFETCH(QByteArray, changes);
        QFETCH(QStringList, removed);
        // minimalWith sits inside the macro too, so the rows must hold valid JSON; the error
        // expected is the one for a map that parses but does not fit a to-do.
        QVERIFY_THROWS_EXCEPTION(FormatError, Todo::fromJson(minimalWith(changes, removed)));
    }

    void refusesWhatIsNotAMap() { QVERIFY_THROWS_EXCEPTION(FormatError, Todo::fromJson(Json::array())); }

    // Of five elements the text, the run without finishedAt (c2) and the one with finishedAt
    // "soon" (c3) are skipped. c1 and c4 remain, in their order, and the to-do is still returned.
    void skipsUnreadableRunsAndKeepsTheTodo()
    {
        const QByteArray changes = R"({"nimboExecutionRuns":[
            {"conversationId":"c1","sessionId":"s","status":"completed","summary":"ok","finishedAt":"2026-03-14T10:00:00.000"},
            "not a run",
            {"conversationId":"c2","sessionId":"s","status":"completed","summary":"ok"},
            {"conversationId":"c3","sessionId":"s","status":"completed","summary":"ok","finishedAt":"soon"},
            {"conversationId":"c4","sessionId":"s","status":"failed","summary":"no","finishedAt":"2026-03-14T11:00:00.000"}]})";
        const QRegularExpression warning(QStringLiteral("Skipped an unreadable Nimbo run of to-do \"1\""));
        // ignoreMessage covers a single message and has to be registered before the message is
        // logged. An expected message that does not arrive fails the test, so three calls demand a
        // warning for each of the three skipped runs.
        for (int i = 0; i < 3; ++i)
            QTest::ignoreMessage(QtWarningMsg, warning);
        const Todo todo = Todo::fromJson(minimalWith(changes));
        QCOMPARE(todo.nimboExecutionRuns.size(), 2);
        QCOMPARE(todo.nimboExecutionRuns[0].conversationId, QStringLiteral("c1"));
        QCOMPARE(todo.nimboExecutionRuns[1].conversationId, QStringLiteral("c4"));
    }

    // The rule in the rows: without a local copy the badge is on, a strictly newer remote turns it
    // on, and an equal or older remote leaves the local value. With no local copy the other two
    // inputs have no effect on the result.
    void syncMergeSetsTheBadge_data()
    {
        QTest::addColumn<bool>("hasLocal");
        QTest::addColumn<qint64>("remoteAheadMicros"); // remote updatedAt minus local updatedAt
        QTest::addColumn<bool>("localBadge");
        QTest::addColumn<bool>("expected");

        QTest::newRow("no local copy") << false << qint64(0) << false << true;
        QTest::newRow("same moment keeps local false") << true << qint64(0) << false << false;
        QTest::newRow("same moment keeps local true") << true << qint64(0) << true << true;
        // One microsecond is the smallest step a stamp can express, so this row together with the
        // "same moment" rows fixes the comparison as strictly greater at full precision.
        QTest::newRow("one microsecond newer") << true << qint64(1) << false << true;
        QTest::newRow("older keeps local") << true << qint64(-5000000) << false << false;
    }

    void syncMergeSetsTheBadge()
    {
        QFETCH(bool, hasLocal);
        QFETCH(qint64, remoteAheadMicros);
        QFETCH(bool, localBadge);

        const Todo local = sparseTodo().copyWith({.showNewBadge = localBadge});
        // The payload's stamp is in UTC, the local one in local time: compared as moments.
        const Todo remote =
            sparseTodo().copyWith({.updatedAt = local.updatedAt.toUtc().addMicroseconds(remoteAheadMicros)});
        // The payload carries no badge key, so the result can come only from the merge rule. A
        // null pointer is how the caller says that there is no local to-do.
        const Todo merged = Todo::fromSyncPayload(remote.toSyncPayload(), hasLocal ? &local : nullptr);
        QTEST(merged.showNewBadge, "expected");
    }

    // Three payloads meet the same local to-do: keys missing, keys null, and one key with a value.
    // The difference between missing and null is what lets a device clear a field without older
    // peers wiping fields they do not know.
    void syncMergeKeepsLocalValuesOnlyWhereTheKeyIsMissing()
    {
        const Todo local = sparseTodo().copyWith({
            .categoryIds = QStringList{"list_home", "list_b"},
            .backgroundColorId = QStringLiteral("sage"),
            .plannedDate = DateTime::local(2026, 4, 1),
            .reminderAt = DateTime::local(2026, 4, 1, 9),
            .groupId = QStringLiteral("group_local"),
        });
        const Todo remote = sparseTodo().copyWith({.title = QStringLiteral("buy oat milk")});

        // An older peer leaves the keys out: the local values survive, the rest is the payload's.
        Json old = remote.toSyncPayload();
        // Erased by hand, because toSyncPayload writes these keys even when they have no value.
        for (const char *key : {"backgroundColorId", "plannedDate", "reminderAt", "categoryIds", "groupId"})
            old.erase(key);
        const Todo kept = Todo::fromSyncPayload(old, &local);
        QCOMPARE(kept.title, QStringLiteral("buy oat milk"));
        QCOMPARE(kept.backgroundColorId, local.backgroundColorId);
        QCOMPARE(kept.plannedDate, local.plannedDate);
        QCOMPARE(kept.reminderAt, local.reminderAt);
        QCOMPARE(kept.categoryIds, local.categoryIds);
        QCOMPARE(kept.groupId, local.groupId);

        // A current payload carries nulls: moving back to the default group on one device clears
        // the group everywhere, as do a cleared colour, date and reminder.
        const Todo cleared = Todo::fromSyncPayload(remote.toSyncPayload(), &local);
        QVERIFY(!cleared.groupId);
        QVERIFY(!cleared.backgroundColorId && !cleared.plannedDate && !cleared.reminderAt);
        // The list is never sent as null: a to-do with one list writes ["list_home"], and that
        // replaces the local "list_home", "list_b".
        QCOMPARE(cleared.categoryIds, QStringList{"list_home"});

        // A present value replaces the local one.
        const Todo moved =
            Todo::fromSyncPayload(remote.copyWith({.groupId = QStringLiteral("group_remote")}).toSyncPayload(), &local);
        QCOMPARE(moved.groupId, QStringLiteral("group_remote"));
    }

    // Pairs each clear flag with the JSON keys it must turn to null. The last three flags each
    // clear a group of fields at once. A new clear flag needs a row here and an entry in the
    // pointer map of the test.
    void copyWithClearFlags_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QStringList>("cleared");

        QTest::newRow("note") << "clearNote" << QStringList{"note"};
        QTest::newRow("archivedAt") << "clearArchivedAt" << QStringList{"archivedAt"};
        QTest::newRow("deletedAt") << "clearDeletedAt" << QStringList{"deletedAt"};
        QTest::newRow("colour") << "clearBackgroundColorId" << QStringList{"backgroundColorId"};
        QTest::newRow("plannedDate") << "clearPlannedDate" << QStringList{"plannedDate"};
        QTest::newRow("reminderAt") << "clearReminderAt" << QStringList{"reminderAt"};
        QTest::newRow("endedAt") << "clearNimboExecutionEndedAt" << QStringList{"nimboExecutionEndedAt"};
        QTest::newRow("groupId") << "clearGroupId" << QStringList{"groupId"};
        QTest::newRow("target") << "clearNimboTarget"
                                << QStringList{"nimboTargetWorkerId", "nimboTargetWorkerName", "nimboTargetDeviceId",
                                               "nimboTargetAgentProvider", "nimboTargetSystemPrompt"};
        // This flag also sets nimboPaused and nimboResumeAvailable back to false. They are not
        // listed because they become false, not null; the test handles them in a branch of its
        // own.
        QTest::newRow("interrupt") << "clearNimboInterrupt"
                                   << QStringList{"nimboInterruptRequestedAt", "nimboInterruptStage",
                                                  "nimboInterruptResult"};
        QTest::newRow("steer") << "clearNimboSteer" << QStringList{"nimboSteerRequestedAt", "nimboSteerNote"};
    }

    void copyWithClearFlags()
    {
        QFETCH(QString, flag);
        QFETCH(QStringList, cleared);

        // fullTodo leaves these fields unset. They are filled here because the test demands a
        // non-null value before the flag is applied; otherwise a flag that did nothing could pass.
        const Todo todo = fullTodo().copyWith({
            .archivedAt = DateTime::local(2026, 3, 20),
            .deletedAt = DateTime::local(2026, 3, 21),
            .nimboPaused = true,
            .nimboInterruptRequestedAt = DateTime::local(2026, 3, 14, 10, 5),
            .nimboInterruptStage = QStringLiteral("sent"),
            .nimboInterruptResult = QStringLiteral("requested"),
            .nimboSteerRequestedAt = DateTime::local(2026, 3, 14, 10, 6),
            .nimboSteerNote = QStringLiteral("also the tests"),
        });
        // Values for the cleared fields too: the flag wins over them.
        const TodoPatch values{
            .note = QStringLiteral("n"),
            .archivedAt = DateTime::local(2027, 1, 1),
            .deletedAt = DateTime::local(2027, 1, 1),
            .backgroundColorId = QStringLiteral("mint"),
            .plannedDate = DateTime::local(2027, 1, 1),
            .reminderAt = DateTime::local(2027, 1, 1),
            .groupId = QStringLiteral("g"),
            .nimboExecutionEndedAt = DateTime::local(2027, 1, 1),
            .nimboTargetWorkerId = QStringLiteral("w"),
            .nimboInterruptStage = QStringLiteral("s"),
            .nimboSteerNote = QStringLiteral("s"),
        };
        TodoPatch flagged = values;
        // Maps the flag names of the table to the matching members of `flagged`. The map is const
        // but the pointers lead to writable bools, so one generic test can switch on any flag.
        // `flagged` has to outlive the map.
        const QMap<QString, bool *> flags{
            {"clearNote", &flagged.clearNote},
            {"clearArchivedAt", &flagged.clearArchivedAt},
            {"clearDeletedAt", &flagged.clearDeletedAt},
            {"clearBackgroundColorId", &flagged.clearBackgroundColorId},
            {"clearPlannedDate", &flagged.clearPlannedDate},
            {"clearReminderAt", &flagged.clearReminderAt},
            {"clearNimboExecutionEndedAt", &flagged.clearNimboExecutionEndedAt},
            {"clearGroupId", &flagged.clearGroupId},
            {"clearNimboTarget", &flagged.clearNimboTarget},
            {"clearNimboInterrupt", &flagged.clearNimboInterrupt},
            {"clearNimboSteer", &flagged.clearNimboSteer},
        };
        // Looking up an unknown name in a const QMap yields a null pointer, so a misspelt row must
        // stop here, before the dereference.
        QVERIFY(flags.contains(flag));
        *flags[flag] = true;

        // Three snapshots: the start, the patch without a flag, and the same patch with one flag
        // on. Comparing the last two shows that the flag touched nothing beyond its own fields.
        // Absent values are written as nulls, so a key found in one map can be looked up in the
        // others.
        const Json before = todo.toJson();
        const Json given = todo.copyWith(values).toJson();
        const Json after = todo.copyWith(flagged).toJson();
        for (const auto &[key, value] : after.items()) {
            const QString name = QString::fromStdString(key);
            if (cleared.contains(name)) {
                QVERIFY2(!before[key].is_null() && value.is_null(), qPrintable(name));
            } else if (flag == u"clearNimboInterrupt" && (key == "nimboPaused" || key == "nimboResumeAvailable")) {
                // Both start as true, nimboPaused from the patch above and nimboResumeAvailable
                // from fullTodo. `values` gives neither of them, so the reset is free to take
                // effect.
                QVERIFY2(before[key] == Json(true) && value == Json(false), qPrintable(name));
            } else {
                // Every other field takes the given value or keeps its own.
                QVERIFY2(value == given[key], qPrintable(name));
            }
        }
    }

    // An empty patch must give an equal to-do. A patch that leaves updatedAt out keeps the old
    // stamp, so whoever changes a to-do has to supply the new time in the same patch.
    void copyWithKeepsWhatItCannotChange()
    {
        const Todo todo = fullTodo();
        QVERIFY(todo.copyWith({}) == todo);
        const Todo changed = todo.copyWith({.title = QStringLiteral("x"), .status = TodoStatus::completed});
        QCOMPARE(changed.id, todo.id);
        QCOMPARE(changed.createdAt, todo.createdAt);
        QCOMPARE(changed.updatedAt, todo.updatedAt);
        QCOMPARE(changed.title, QStringLiteral("x"));
        QCOMPARE(changed.status, TodoStatus::completed);

        // A value given for a field the interrupt flag resets stands.
        const Todo paused = todo.copyWith({.nimboPaused = true, .clearNimboInterrupt = true});
        QCOMPARE(paused.nimboPaused, true);
        QCOMPARE(paused.nimboResumeAvailable, false);
        const Todo resumable = todo.copyWith({.nimboResumeAvailable = true, .clearNimboInterrupt = true});
        QCOMPARE(resumable.nimboResumeAvailable, true);
        QCOMPARE(resumable.nimboPaused, false);
    }

    // The primary id goes first, blanks fall away and each id appears once. Trimming happens
    // before the comparison: for "A" with "B", "A", " B ", "" the " B " counts as a repeat of "B",
    // which leaves A, B.
    void normalizesListIds_data()
    {
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QStringList>("further");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("blank primary") << "  " << QStringList() << QStringList{"todo_cat_work"};
        QTest::newRow("trimmed, repeats and blanks dropped")
            << "A" << QStringList{"B", "A", " B ", ""} << QStringList{"A", "B"};
        QTest::newRow("primary trimmed") << " A " << QStringList{"A"} << QStringList{"A"};
    }

    void normalizesListIds()
    {
        QFETCH(QString, primary);
        QFETCH(QStringList, further);
        QTEST(Todo::normalizeCategoryIds(primary, further), "expected");
    }

    void membership()
    {
        const Todo todo = sparseTodo().copyWith({.categoryId = QString(), .categoryIds = QStringList{"b"}});
        // The extra parentheses keep the comma inside the braces from splitting the macro
        // argument.
        QCOMPARE(todo.membershipCategoryIds(), (QStringList{"todo_cat_work", "b"}));
        QVERIFY(todo.belongsToCategory(QStringLiteral(" b ")));
        QVERIFY(todo.belongsToCategory(QStringLiteral("todo_cat_work")));
        QVERIFY(!todo.belongsToCategory(QStringLiteral("  ")));
        QVERIFY(!todo.belongsToCategory(QStringLiteral("c")));
        // One list only: written as a one-element list.
        const Json written = sparseTodo().toJson();
        QVERIFY(written["categoryIds"] == Json::array({"list_home"}));
    }

    // The window reaches 60 seconds to either side of updatedAt with both ends included: 60000000
    // microseconds is inside, 60000001 is outside. The future side counts as well, so a stamp
    // slightly ahead of the clock still shows the badge.
    void newBadgeWindow_data()
    {
        QTest::addColumn<qint64>("offsetMicros"); // now minus updatedAt
        QTest::addColumn<bool>("inside");

        QTest::newRow("60 s ago") << qint64(60000000) << true;
        QTest::newRow("60 s ahead") << qint64(-60000000) << true;
        QTest::newRow("one microsecond beyond, past") << qint64(60000001) << false;
        QTest::newRow("one microsecond beyond, future") << qint64(-60000001) << false;
    }

    void newBadgeWindow()
    {
        QFETCH(qint64, offsetMicros);
        const Todo todo = sparseTodo().copyWith({.updatedAt = DateTime::utc(2026, 3, 14, 1, 30)});
        // updatedAt is UTC and the time passed in is local, so the check has to compare moments
        // and not clock readings.
        QTEST(todo.isWithinNewBadgeWindow(todo.updatedAt.toLocal().addMicroseconds(offsetMicros)), "inside");
    }

    void calendarDays()
    {
        // 2026-03-14 20:00 UTC is already the 15th in Shanghai: each value is read in its own zone.
        const DateTime utcEvening = DateTime::utc(2026, 3, 14, 20);
        // Read in UTC the first value falls on the 14th, like the local one. Converted to local
        // time the same moment is 04:00 on the 15th, so the next check expects different days.
        QVERIFY(Todo::sameCalendarDay(utcEvening, DateTime::local(2026, 3, 14, 1)));
        QVERIFY(!Todo::sameCalendarDay(utcEvening.toLocal(), DateTime::local(2026, 3, 14, 1)));
        QCOMPARE(Todo::calendarDay(DateTime::local(2026, 3, 14, 23, 59, 59, 999, 999)), DateTime::local(2026, 3, 14));
        // The day is returned as a local value even when the input was UTC; the zone of the input
        // decides only which date is read.
        QVERIFY(!Todo::calendarDay(utcEvening).isUtc());
    }

    // The first of the two subtasks is completed, so the counts are 2 and 1. Renaming it through a
    // patch must keep its id and its completed state.
    void subtaskCounts()
    {
        const Todo todo = fullTodo();
        QVERIFY(todo.hasSubtasks());
        QCOMPARE(todo.subtaskCount(), 2);
        QCOMPARE(todo.completedSubtaskCount(), 1);
        const TodoSubtask renamed = todo.subtasks[0].copyWith({.title = QStringLiteral("y")});
        QCOMPARE(renamed.id, todo.subtasks[0].id);
        QCOMPARE(renamed.completed, true);
        QVERIFY(!sparseTodo().hasSubtasks());
    }

    // A QString column cannot tell an absent value from an empty one, so `absent` is a column of
    // its own and `raw` is ignored when it is set. Whatever matches no name becomes waiting: wrong
    // case, padding and unknown words are neither corrected nor refused.
    void executionStatusFromRaw_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<NimboExecutionStatus>("expected");

        QTest::newRow("absent") << QString() << true << NimboExecutionStatus::waiting;
        QTest::newRow("empty") << "" << false << NimboExecutionStatus::waiting;
        QTest::newRow("legacy succeeded") << "succeeded" << false << NimboExecutionStatus::completed;
        QTest::newRow("running") << "running" << false << NimboExecutionStatus::running;
        QTest::newRow("requiresAttention") << "requiresAttention" << false << NimboExecutionStatus::requiresAttention;
        QTest::newRow("capital R") << "Running" << false << NimboExecutionStatus::waiting;
        QTest::newRow("padded") << " queued" << false << NimboExecutionStatus::waiting;
        QTest::newRow("unknown") << "interrupted" << false << NimboExecutionStatus::waiting;
    }

    void executionStatusFromRaw()
    {
        QFETCH(QString, raw);
        QFETCH(bool, absent);
        QTEST(nimboExecutionStatusFromRaw(absent ? std::nullopt : std::optional<QString>(raw)), "expected");
    }

    void enumerationsByName()
    {
        QCOMPARE(enumName(TodoStatus::inProgress), QStringLiteral("inProgress"));
        QCOMPARE(enumDescription(TodoStatus::completed), QStringLiteral("TodoStatus.completed"));
        QCOMPARE(enumFromName<TodoPriority>(u"low"), TodoPriority::low);
        QVERIFY(!enumFromName<TodoPriority>(u"Low"));
        // Pins requiresAttention as the last listed value, so a value appended after it makes this
        // check fail.
        QCOMPARE(enumValues<NimboExecutionStatus>().back(), NimboExecutionStatus::requiresAttention);
    }

    void cutsAtLimitsWithoutSplittingPairs()
    {
        // An emoji (two UTF-16 units) straddling the limit is left out whole.
        const QString emoji = QString::fromUtf8("😀");
        // The text is trimmed first, then cut at 500 units. After trimming, the 499 letters fill
        // units 0 to 498 and the emoji would take 499 and 500, one too many, so only the letters
        // stay. If the leading blanks counted, fewer letters would be left.
        const QString summary = QStringLiteral("  ") + QString(499, u'a') + emoji + QStringLiteral("tail  ");
        const QString cut = TodoLimits::nimboSummary(summary);
        QCOMPARE(cut, QString(499, u'a'));
        QVERIFY(!cut.back().isHighSurrogate());
        // Here 498 + 2 = 500, so the emoji fits exactly and only the "b" behind it is dropped.
        QCOMPARE(TodoLimits::nimboSummary(QString(498, u'a') + emoji + QStringLiteral("b")),
                 QString(498, u'a') + emoji);

        // 19999 + 2 = 20001 units: the pair is dropped whole and 19999 remain.
        const QString report = QString(19999, u'r') + emoji;
        QCOMPARE(TodoLimits::nimboReport(report).size(), 19999);
        QCOMPARE(TodoLimits::nimboReport(QStringLiteral(" short ")), QStringLiteral("short"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output is included at the end,
// after the full class definition.
VELLORA_TEST_MAIN_CORE(TodoTest)
#include "todo_test.moc"
