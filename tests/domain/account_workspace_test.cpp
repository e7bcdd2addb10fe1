/*
 * Checks the rules for moving local data between a guest and signed-in accounts: how a change of
 * owner is classified, when a merge needs a prompt, what a merge takes from the guest, and how a
 * workspace is written to and read from JSON. The functions are called directly on values built by
 * the small helpers below, with no store or clock involved. Expected results are mostly ordered
 * lists of ids, so order is checked along with content.
 */
#include "core/errors.h"
#include "core/json.h"
#include "domain/sync/account_local_workspace.h"
#include "support/fixtures.h"
#include "support/test_main.h"

using namespace vellora;

namespace {

// Builds a to-do that equals itself after a JSON round trip. The first list becomes the main
// category; the others are appended to the membership ids derived from it, so the category has to
// be set first.
Todo todo(const char *id, const char *title = "t", QStringList lists = {})
{
    Todo value{.id = QString::fromLatin1(id), .title = QString::fromUtf8(title)};
    if (!lists.isEmpty())
        value.categoryId = lists.first();
    // As the JSON form writes them, so values survive a round trip unchanged.
    value.categoryIds = value.membershipCategoryIds() + lists.mid(1);
    // Both times are equal and the same for every to-do; a test that needs a newer or deleted copy
    // changes its dates afterwards.
    value.createdAt = value.updatedAt = DateTime::local(2026, 3, 14, 9);
    return value;
}

SyncOperation operation(const char *recordId, qint64 revision)
{
    const SyncRecord record{
        .entityType = QStringLiteral("todo"),
        .recordId = QString::fromLatin1(recordId),
        .revision = revision,
        .updatedAt = DateTime::utc(2026, 3, 14),
        .deletedAt = std::nullopt,
        .payload = Json::object(),
    };
    return SyncOperation{
        .id = record.key() + u':' + QString::number(revision),
        .type = SyncOperationType::upsert,
        .record = record,
        .createdAt = DateTime::utc(2026, 3, 14),
    };
}

Json list(const char *id)
{
    return Json::object({{"id", id}, {"name", id}});
}

} // namespace

// Needed for these types to be used as test data columns.
Q_DECLARE_METATYPE(vellora::AccountLocalWorkspace)
Q_DECLARE_METATYPE(vellora::AccountWorkspaceSwitchKind)

class AccountWorkspaceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void switchKind_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("user");
        QTest::addColumn<AccountWorkspaceSwitchKind>("kind");
        // An empty text stands for none.
        const QString guest = kGuestOwnerId.toString();
        // Not being ready outranks everything else: even a change from u1 to u2 gives none.
        QTest::newRow("not ready") << false << "u1"
                                   << "u2" << AccountWorkspaceSwitchKind::none;
        QTest::newRow("not ready, nothing loaded") << false << ""
                                                   << "u1" << AccountWorkspaceSwitchKind::none;
        QTest::newRow("nothing loaded, signed in") << true << ""
                                                   << "u1" << AccountWorkspaceSwitchKind::bindCurrent;
        // With nothing loaded yet the workspace is bound even when nobody is signed in.
        QTest::newRow("nothing loaded, signed out") << true << ""
                                                    << "" << AccountWorkspaceSwitchKind::bindCurrent;
        // The guest owner with no user signed in is already the right workspace, so nothing has to
        // switch.
        QTest::newRow("guest, signed out") << true << guest << "" << AccountWorkspaceSwitchKind::none;
        QTest::newRow("same account") << true << "u1"
                                      << "u1" << AccountWorkspaceSwitchKind::none;
        QTest::newRow("guest, u1 signs in") << true << guest << "u1" << AccountWorkspaceSwitchKind::loginFromGuest;
        QTest::newRow("u1 signs out") << true << "u1"
                                      << "" << AccountWorkspaceSwitchKind::logoutToGuest;
        QTest::newRow("u1 to u2") << true << "u1"
                                  << "u2" << AccountWorkspaceSwitchKind::switchAccount;
    }

    void switchKind()
    {
        QFETCH(bool, ready);
        QFETCH(QString, loaded);
        QFETCH(QString, user);
        QFETCH(AccountWorkspaceSwitchKind, kind);
        // Turns the table's empty texts into a real nullopt, so both forms of "none" go through
        // the classifier.
        const auto optional = [](const QString &text) {
            return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        };
        QCOMPARE(classifyAccountWorkspaceSwitch(ready, optional(loaded), optional(user)), kind);
        // An empty text is treated like none.
        QCOMPARE(classifyAccountWorkspaceSwitch(ready, loaded, user), kind);
    }

    void guestMerge()
    {
        // Dated a day after the account's copy, so a merge that picked the newest version would
        // fail this test.
        Todo newerGuestCopy = todo("shared", "guest edit");
        newerGuestCopy.updatedAt = DateTime::local(2026, 3, 15);
        // A deleted to-do with a list of its own: both the to-do and "list_old" are expected in
        // the result.
        Todo deletedGuestOnly = todo("g2", "gone", {QStringLiteral("list_old")});
        deletedGuestOnly.deletedAt = DateTime::local(2026, 3, 14, 10);

        // The account already holds "list_home" and a list without an id, and has changes queued
        // for "a1" and "shared".
        const AccountLocalWorkspace account{
            .todos = {todo("a1"), todo("shared", "account copy")},
            .records = {operation("a1", 1).record},
            .outbox = {operation("a1", 2), operation("shared", 4)},
            .cursor = DateTime::utc(2026, 3, 1),
            .categories = {list("list_home"), Json::object({{"name", "no id"}})},
            .nimboWorkers = {Json::object({{"id", "w1"}})},
        };
        // The guest's "shared" operation has a higher revision than the account's, 5 against 4,
        // and is still expected to go. "g1" is queued twice to show that operations are matched
        // against the account's keys, not against each other.
        const AccountLocalWorkspace guest{
            .todos = {todo("g1", "new", {QStringLiteral("list_home"), QStringLiteral("list_trip")}), newerGuestCopy,
                      deletedGuestOnly},
            .records = {operation("g1", 1).record},
            .outbox = {operation("shared", 5), operation("g1", 1), operation("g1", 2)},
            .cursor = std::nullopt,
            .categories = {list("list_unused"), list("list_trip"), list("list_home"), list("list_old"),
                           Json::object({{"name", "guest list without id"}})},
            .nimboWorkers = {Json::object({{"id", "w2"}})},
        };

        const AccountWorkspaceMerge merge = mergeGuestIntoAccount(account, guest);
        // The account's copy of a shared id stays, even though the guest's is newer; deleted
        // guest-only to-dos come along.
        QCOMPARE(test::idsOf(merge.workspace.todos), QStringList({"a1", "shared", "g1", "g2"}));
        QCOMPARE(merge.workspace.todos[1].title, QStringLiteral("account copy"));
        // Names only the to-dos taken from the guest; "shared" is missing because the account's
        // copy was kept.
        QCOMPARE(merge.mergedTodoIds, QSet<QString>({"g1", "g2"}));
        // Only lists a taken to-do uses, only once, never one without an id.
        QStringList listIds;
        // A list without an id shows up as "-". The single dash expected below is the account's
        // own list, so a guest list without an id would add a second one.
        for (const Json &map : merge.workspace.categories)
            listIds.append(map.contains("id") ? json::toQString(map["id"]) : QStringLiteral("-"));
        QCOMPARE(listIds, QStringList({"list_home", "-", "list_trip", "list_old"}));
        // Guest operations for keys the account already queued are dropped; the others keep order.
        QCOMPARE(test::idsOf(merge.workspace.outbox),
                 QStringList({"todo:a1:2", "todo:shared:4", "todo:g1:1", "todo:g1:2"}));
        // Records, cursor and workers come from the account alone; the guest's "g1" record and
        // "w2" worker are left behind.
        QCOMPARE(merge.workspace.records, account.records);
        QCOMPARE(merge.workspace.cursor, account.cursor);
        QCOMPARE(merge.workspace.nimboWorkers, account.nimboWorkers);
    }

    void mergePrompt_data()
    {
        QTest::addColumn<AccountLocalWorkspace>("guest");
        QTest::addColumn<bool>("prompt");
        QTest::newRow("empty guest") << AccountLocalWorkspace() << false;
        QTest::newRow("only to-dos the account has") << AccountLocalWorkspace{.todos = {todo("a1")}} << false;
        QTest::newRow("a new to-do") << AccountLocalWorkspace{.todos = {todo("a1"), todo("g1")}} << true;
        // The to-do is already in the account, and the account has the same operation queued, yet
        // a change in the guest's outbox is enough to ask.
        QTest::newRow("unpushed change to an account to-do")
            << AccountLocalWorkspace{.todos = {todo("a1")}, .outbox = {operation("a1", 3)}} << true;
    }

    void mergePrompt()
    {
        QFETCH(AccountLocalWorkspace, guest);
        QFETCH(bool, prompt);
        const AccountLocalWorkspace account{.todos = {todo("a1")}, .outbox = {operation("a1", 3)}};
        QCOMPARE(needsGuestMergePrompt(account, guest), prompt);
    }

    // Remote to-dos come first in their own order, then those found only locally. For "both" the
    // remote version wins and keeps its remote position.
    void unionKeepsRemoteOrderThenLocalOnly()
    {
        const QList<Todo> local{todo("l1"), todo("both", "local"), todo("l2")};
        const QList<Todo> remote{todo("r1"), todo("both", "remote")};
        const QList<Todo> merged = unionRemoteAndLocalOnly(local, remote);
        QCOMPARE(test::idsOf(merged), QStringList({"r1", "both", "l1", "l2"}));
        QCOMPARE(merged[1].title, QStringLiteral("remote"));
        QCOMPARE(local.size(), 3);
    }

    void jsonRoundTrip()
    {
        // Every field is filled, and the cursor has parts finer than a second, so a loss of
        // precision or a forgotten field breaks the comparison.
        const AccountLocalWorkspace workspace{
            .todos = {todo("1", "写周报")},
            .records = {operation("1", 1).record},
            .outbox = {operation("1", 2)},
            .cursor = DateTime::utc(2026, 3, 14, 1, 2, 3, 4, 5),
            .categories = {list("list_home")},
            .nimboWorkers = {Json::object({{"id", "w1"}, {"workspacePath", "/home/u/p"}})},
        };
        const Json json = workspace.toJson();
        // The keys are gathered in iteration order, so the comparison also pins the order in which
        // fields are written.
        QStringList keys;
        for (const auto &[key, value] : json.items())
            keys.append(QString::fromStdString(key));
        QCOMPARE(keys, QStringList({"todos", "records", "outbox", "cursor", "categories", "nimboWorkers"}));
        QCOMPARE(AccountLocalWorkspace::fromJson(json), workspace);
        QVERIFY(AccountLocalWorkspace().toJson()["cursor"].is_null());
        QVERIFY(AccountLocalWorkspace::fromJson(AccountLocalWorkspace().toJson()).isEmpty());
    }

    void readingToleratesBadParts()
    {
        Json json =
            AccountLocalWorkspace{
                .todos = {todo("1"), todo("2")},
                .outbox = {operation("1", 2)},
                .cursor = DateTime::utc(2026, 3, 14),
                .categories = {list("list_home")},
            }
                .toJson();
        // A list that is not an array reads as empty; the rest is still read.
        Json notAList = json;
        notAList["todos"] = 5;
        // Starts at -1 so that the later check for 0 proves the count was really set.
        qsizetype skipped = -1;
        AccountLocalWorkspace read = AccountLocalWorkspace::fromJson(notAList, &skipped);
        QVERIFY(read.todos.isEmpty());
        QCOMPARE(read.outbox.size(), 1);
        QCOMPARE(read.categories.size(), 1);
        // A whole list of the wrong kind is not counted as skipped; the count covers single bad
        // parts.
        QCOMPARE(skipped, 0);

        // Bad elements are skipped one by one and counted; a bad cursor only loses the cursor.
        Json bad = json;
        // Inserting at the front shifts the to-dos: index 1 is now "1" and index 2 is "2". The bad
        // date on the next line therefore hits "2", and only "1" stays readable.
        bad["todos"].insert(bad["todos"].begin(), 42);
        bad["todos"][2]["createdAt"] = "not a date";
        // An operation with an unknown type and no record; the valid one before it must survive.
        bad["outbox"].push_back(Json::object({{"id", "x"}, {"type", "rename"}}));
        bad["categories"].push_back("list_text");
        bad["cursor"] = "someday";
        read = AccountLocalWorkspace::fromJson(bad, &skipped);
        QCOMPARE(test::idsOf(read.todos), QStringList({"1"}));
        QCOMPARE(read.outbox.size(), 1);
        QCOMPARE(read.categories.size(), 1);
        QVERIFY(!read.cursor);
        // The five are the number 42, to-do "2", the "rename" operation, the text among the
        // categories, and the cursor, which counts as one too.
        QCOMPARE(skipped, 5);

        // Tolerance ends at the outermost value: anything inside may be bad, but an array in place
        // of the object throws.
        QVERIFY_THROWS_EXCEPTION(FormatError, AccountLocalWorkspace::fromJson(Json::array()));
    }
};

// The include after this is needed because the Q_OBJECT class is declared in a source file, not a
// header.
VELLORA_TEST_MAIN_CORE(AccountWorkspaceTest)
#include "account_workspace_test.moc"
