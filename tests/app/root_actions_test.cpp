// The root's actions that cross screens: links, export and import, adding from the library, lists
// and the account, over the real stores with the screens faked at their seams.
#include "app/local_app_links.h"
#include "app/root_actions.h"
#include "application/state/todo_user_template_controller.h"
#include "core/file_dialogs.h"
#include "data/backup/app_data_backup_service.h"
#include "root_fixture.h"
#include "support/fake_file_dialogs.h"
#include "support/test_main.h"

#include <QFile>
#include <QWidget>

using namespace vellora;
using namespace vellora::test;

namespace {

// Links handed in as the desktop would: the start link and later ones.
class ScriptedLinks final : public AppLinkSource
{
public:
    // Handed out by initialLink(). It must be set before the source is moved into the fixture,
    // because the root asks for it during start-up.
    std::optional<QUrl> initial;
    // Empty until the root calls listen(), and empty again after stop(). Calling an empty
    // std::function throws, so a test has to wait for it before sending a link.
    std::function<void(const QUrl &)> handler;

    QCoro::Task<std::optional<QUrl>> initialLink() override { co_return initial; }
    void listen(std::function<void(const QUrl &)> h) override { handler = std::move(h); }
    void stop() override { handler = {}; }
};

// The screens, recorded: the editor answers with what `editorAnswer` makes of the request.
struct ScreenLog
{
    // Account, sign-in, lock and delete questions share this one log, so a test can check their
    // order as well as their number.
    QStringList calls;
    QStringList snackBars;
    QList<TodoEditorRequest> editorRequests;
    // Left empty, the editor returns nullopt, which is how a test plays a user who cancels.
    std::function<std::optional<Todo>(const TodoEditorRequest &)> editorAnswer;
    // With both answers false by default, a test has to opt in before a locked list opens or a
    // deletion goes ahead.
    bool unlock = false;
    bool confirm = false;

    // The lambdas hold `this` and read the answers when they are called, so a test may change
    // editorAnswer, unlock or confirm after the root has started. The log must therefore stay at
    // the same address.
    RootScreens screens()
    {
        RootScreens s;
        s.openTodoEditor = [this](ActionContext, TodoEditorRequest request) -> QCoro::Task<std::optional<Todo>> {
            editorRequests.append(request);
            // The request was recorded just above, so a cancelled editor still leaves its request
            // to inspect.
            co_return editorAnswer ? editorAnswer(request) : std::nullopt;
        };
        s.openAccountPage = [this](ActionContext) -> QCoro::Task<void> {
            // append() returns void here, so its call can be the operand of co_return in a
            // Task<void>.
            co_return calls.append(QStringLiteral("account"));
        };
        s.showSignIn = [this](ActionContext) -> QCoro::Task<void> { co_return calls.append(QStringLiteral("signIn")); };
        s.verifyPrivateList = [this](ActionContext, TodoCategory) -> QCoro::Task<bool> {
            calls.append(QStringLiteral("verify"));
            co_return unlock;
        };
        s.confirmDeleteList = [this](ActionContext, TodoCategory list, qsizetype count) -> QCoro::Task<bool> {
            // Name and to-do count go into one entry, for example "confirm 秘密 0", so one
            // comparison checks both arguments.
            calls.append(QStringLiteral("confirm %1 %2").arg(list.name).arg(count));
            co_return confirm;
        };
        s.showSnackBar = [this](ActionContext, QString text) { snackBars.append(text); };
        s.currentContext = [this]() -> QWidget * { return &page; };
        return s;
    }

    QWidget page;
};

// The QFile closes when the function returns, so the text is flushed before an import opens the
// path. The path comes back even when the file could not be opened.
QString writeText(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it rows from the slot of the same name ending
// in _data. The tests that need a root build their own fixture, so no stored state passes between
// them. Screens, dialogs and links must be put on the fixture before startAndSettle(), because
// create() reads them once when it builds the root.
class RootActionsTest : public QObject
{
    Q_OBJECT

private slots:
    void linksReachThePendingListOrTheWeChatSignIn_data()
    {
        QTest::addColumn<QString>("link");
        // Two levels of "nothing": an optional that holds a string means the link became a pending
        // list link, while an empty optional means the link went to the sync coordinator instead.
        QTest::addColumn<std::optional<QString>>("pending");
        QTest::newRow("home") << "vellora://home" << std::optional<QString>(QString());
        QTest::newRow("list") << "vellora://list/abc" << std::optional<QString>(QStringLiteral("abc"));
        QTest::newRow("other scheme, upper case")
            << "RARARODAZU://LIST/todo_cat_work" << std::optional<QString>(QStringLiteral("todo_cat_work"));
        // The id is percent-decoded: smart_list%3Atoday in the path has to arrive as
        // smart_list:today.
        QTest::newRow("smart list") << "Vellora://list/smart_list%3Atoday"
                                    << std::optional<QString>(QStringLiteral("smart_list:today"));
        QTest::newRow("wechat callback") << "vellora://wechat/callback?code=secret&state=s" << std::optional<QString>();
        // A list link with no id names no list, so it takes the same way as the callback row above
        // and must not set a pending link.
        QTest::newRow("list without id") << "vellora://list/" << std::optional<QString>();
    }

    void linksReachThePendingListOrTheWeChatSignIn()
    {
        QFETCH(QString, link);
        QFETCH(std::optional<QString>, pending);
        RootFixture f;
        auto links = std::make_unique<ScriptedLinks>();
        // Taken before the move, since the root owns the source afterwards. The pointer is good
        // only while the root lives.
        ScriptedLinks *source = links.get();
        f.appLinks = std::move(links);
        f.startAndSettle();
        // startAndSettle() does not wait for listen(), so the handler is polled for before it is
        // called.
        QTRY_VERIFY(source->handler);

        source->handler(QUrl(link));
        if (pending) {
            // Compares the whole optional, so a link that sets no pending value cannot pass for
            // the home row.
            QTRY_COMPARE(f.root->pendingListLink().value(), pending);
            QVERIFY(f.sync->weChatLinks.isEmpty());
        } else {
            QTRY_COMPARE(f.sync->weChatLinks.size(), 1);
            QCOMPARE(f.sync->weChatLinks.first(), QUrl(link));
            // Checked after the link has reached the coordinator, so the handling is known to have
            // run when the pending value is found empty.
            QVERIFY(!f.root->pendingListLink().value());
        }
    }

    void theStartLinkWaitsUntilTheHomePageTakesIt()
    {
        RootFixture f;
        auto links = std::make_unique<ScriptedLinks>();
        links->initial = QUrl(QStringLiteral("vellora://list/abc"));
        f.appLinks = std::move(links);
        f.startAndSettle();
        QCOMPARE(f.root->pendingListLink().value(), std::optional<QString>(QStringLiteral("abc")));
    }

    void exportThenImportMergesAndAppliesTheSettings()
    {
        // A fixed base time keeps the comparison of updatedAt values exact. The offsets added to
        // it decide which copy of a to-do is newer.
        const DateTime t0 = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000, true);
        QTemporaryDir files;
        // The folder is declared outside device A's block, so the exported file outlives that root
        // and device B can read it.
        const QString path = files.filePath(QStringLiteral("backup.json"));

        // Device A: three to-dos (one deleted), a list, night scheme and reduce motion.
        {
            FakeFileDialogs dialogs;
            // Given without a suffix on purpose, so that the returned path shows whether the
            // export adds one.
            dialogs.saveAnswer = files.filePath(QStringLiteral("backup"));
            Todo deleted = makeTodo(QStringLiteral("3"), t0.addSeconds(5));
            deleted.deletedAt = t0.addSeconds(5);
            // The to-dos are seeded into the store before the root exists, so they are restored at
            // start-up like those of an earlier run.
            RootFixture a(RootFixture::Store::memory,
                          {{QString(kTodosKey), storedTodosText({makeTodo(QStringLiteral("1"), t0.addSeconds(10)),
                                                                 makeTodo(QStringLiteral("2"), t0), deleted})}});
            a.fileDialogs = &dialogs;
            a.startAndSettle();
            QVERIFY(a.settings().saveCategory(QStringLiteral("book"), QStringLiteral("读书"), QString()));
            a.settings().setColorSchemeId(AppColorSchemeId::night);
            a.settings().setReduceMotion(true);
            const std::optional<QString> written = test::await(a.root->actions().exportAppData());
            QCOMPARE(written, std::optional<QString>(path)); // ".json" appended
            QVERIFY(QFile::exists(path));
        }

        // Device B: to-do 1 older here, to-do 4 only here.
        FakeFileDialogs dialogs;
        dialogs.openAnswer = path;
        // Ids 1, 2 and 3 from the file joined with 1 and 4 from here give 1, 2, 3 and 4. The
        // expected total is 4, with the deleted to-do 3 counted.
        RootFixture b(RootFixture::Store::memory,
                      {{QString(kTodosKey),
                        storedTodosText({makeTodo(QStringLiteral("1"), t0), makeTodo(QStringLiteral("4"), t0)})}});
        b.fileDialogs = &dialogs;
        b.startAndSettle();
        const std::optional<qsizetype> count = test::await(b.root->actions().importAppData());
        // Local plus new, not the file's count.
        QCOMPARE(count, std::optional<qsizetype>(4));
        QCOMPARE(b.todos().todos().size(), 4);
        // Saving may finish after the import returns, so the store is polled. storedTodoIds()
        // reads below the scripted store and shows what was really written.
        QTRY_COMPARE(b.storedTodoIds().size(), 4);
        const std::optional<Todo> one = b.todos().todoById(QStringLiteral("1"));
        QVERIFY(one);
        // For an id on both sides the later updatedAt wins: the file has t0 + 10 s, this device
        // t0.
        QCOMPARE(one->updatedAt, t0.addSeconds(10));
        QCOMPARE(b.settings().colorSchemeId(), AppColorSchemeId::night);
        QVERIFY(b.settings().reduceMotion());
        QVERIFY(std::any_of(b.settings().categories().cbegin(), b.settings().categories().cend(),
                            [](const TodoCategory &list) { return list.name == QStringLiteral("读书"); }));
        // Signed out: nothing queued for sync.
        QVERIFY(b.sync->queued.isEmpty());
    }

    void anImportWithoutListsKeepsTheCurrentLists()
    {
        QTemporaryDir files;
        // The categories array is present but empty. Taking it literally would wipe the lists of
        // this device.
        const QString path =
            writeText(files, QStringLiteral("b.json"), R"({"format":"vellora.backup","todos":[],"categories":[]})");
        FakeFileDialogs dialogs;
        dialogs.openAnswer = path;
        RootFixture f;
        f.fileDialogs = &dialogs;
        f.startAndSettle();
        // Adds a list beyond those of a fresh start, so falling back to the starting lists would
        // show up as a difference too.
        QVERIFY(f.settings().saveCategory(QStringLiteral("book"), QStringLiteral("读书"), QString()));
        const QList<TodoCategory> before = f.settings().categories();
        // A finished import of no to-dos gives 0, which differs from the nullopt of a cancelled
        // dialog.
        QCOMPARE(test::await(f.root->actions().importAppData()), std::optional<qsizetype>(0));
        QCOMPARE(f.settings().categories(), before);
    }

    void aRejectedFileChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("foreign format") << QByteArray(R"({"format":"other","todos":[]})")
                                        << AppDataBackup::kNotABackupMessage;
        // The version is a string, not a number, and still has to be understood as too new. There
        // is no format key, and the expected message shows that its absence alone is not the
        // reason given.
        QTest::newRow("too new") << QByteArray(R"({"version":"2","todos":[]})") << AppDataBackup::kVersionTooNewMessage;
        // The file carries a setting as well, so this row would show settings being applied before
        // the to-dos are checked.
        QTest::newRow("no to-dos") << QByteArray(R"({"settings":{"reduceMotion":true}})")
                                   << AppDataBackup::kMissingTodosMessage;
        // Valid JSON whose top level is an array, so parsing succeeds and the shape check has to
        // refuse it.
        QTest::newRow("not an object") << QByteArray("[1]") << AppDataBackup::kInvalidFileMessage;
    }

    void aRejectedFileChangesNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir files;
        FakeFileDialogs dialogs;
        dialogs.openAnswer = writeText(files, QStringLiteral("bad.json"), content);
        const DateTime t0 = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000, true);
        // One stored to-do gives the later count something to lose: an emptied or extended list
        // would no longer have size 1.
        RootFixture f(RootFixture::Store::memory,
                      {{QString(kTodosKey), storedTodosText({makeTodo(QStringLiteral("1"), t0)})}});
        f.fileDialogs = &dialogs;
        f.startAndSettle();
        const bool reduceMotion = f.settings().reduceMotion();
        QString caught;
        try {
            // The result is not needed. If nothing is thrown, `caught` stays empty and the
            // comparison with the expected message fails.
            test::await(f.root->actions().importAppData());
        } catch (const AppDataBackupRejected &error) {
            caught = error.text();
        }
        QCOMPARE(caught, message);
        QCOMPARE(f.todos().todos().size(), 1);
        QCOMPARE(f.settings().reduceMotion(), reduceMotion);
    }

    // An import whose to-dos cannot be saved fails with the save's error instead of a count, and
    // the file's settings do not follow.
    void anImportThatCannotBeSavedFails()
    {
        const DateTime t0 = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000, true);
        // The JSON library turns a braced list of string-first pairs into an object. Json::array()
        // is spelled out so that the single to-do is kept inside an array.
        const Json backup{{"format", "vellora.backup"},
                          {"todos", Json::array({makeTodo(QStringLiteral("9"), t0).toJson()})},
                          {"settings", {{"reduceMotion", true}}}};
        QTemporaryDir files;
        FakeFileDialogs dialogs;
        dialogs.openAnswer = writeText(files, QStringLiteral("backup.json"), QByteArray::fromStdString(backup.dump()));
        RootFixture f;
        f.fileDialogs = &dialogs;
        f.startAndSettle();
        // The file sets this to true, so it has to start as false for the check after the import
        // to mean something.
        QVERIFY(!f.settings().reduceMotion());
        // Only the to-dos key fails, while a write of the settings would still succeed. An
        // unchanged setting therefore shows that the import stopped before applying it. The
        // failure is set after settling, so start-up runs undisturbed.
        f.prefs->failWritesOf([](const QString &key) { return key == kTodosKey; });
        QString caught;
        try {
            const std::optional<qsizetype> count = test::await(f.root->actions().importAppData());
            // Reached only when the import did not throw. A nullopt passes here but is still
            // caught below, where `caught` must hold a text.
            QVERIFY2(!count, "a count although nothing was saved");
        } catch (const StateError &error) {
            caught = error.text();
        }
        QVERIFY(!caught.isEmpty());
        QVERIFY(!f.settings().reduceMotion());
        QVERIFY(f.storedTodoIds().isEmpty());
        // Lifted before the fixture's destructor shuts the root down, so anything saved then is
        // not refused.
        f.prefs->failWritesOf({});
    }

    void aCancelledDialogGivesNothing()
    {
        // Neither saveAnswer nor openAnswer is set, which the two calls below must take as a
        // cancelled dialog.
        FakeFileDialogs dialogs;
        RootFixture f;
        f.fileDialogs = &dialogs;
        f.startAndSettle();
        QCOMPARE(test::await(f.root->actions().exportAppData()), std::nullopt);
        QCOMPARE(test::await(f.root->actions().importAppData()), std::nullopt);
    }

    void aSignedInImportQueuesEveryToDoWithDeletesForDeletionMarks()
    {
        const DateTime t0 = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000, true);
        Todo gone = makeTodo(QStringLiteral("b"), t0);
        gone.deletedAt = t0;
        // Works on the plain function, with no root or account. deletedAt alone decides the side,
        // and input order is kept: a, b (deleted), c splits into a, c and b.
        const TodoSyncChanges changes =
            importSyncChanges({makeTodo(QStringLiteral("a"), t0), gone, makeTodo(QStringLiteral("c"), t0)});
        // The extra parentheses are needed because the preprocessor would split the macro
        // arguments at the comma inside the braces.
        QCOMPARE(changes.dirtyIds, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
        QCOMPARE(changes.pendingDeleteIds, QStringList{QStringLiteral("b")});
    }

    void addingFromTheLibraryCreatesThePendingLists()
    {
        RootFixture f;
        ScreenLog screens;
        f.screens = screens.screens();
        f.startAndSettle();
        // The heading and the snack bar are compared as Chinese text below, so the language has to
        // be fixed first.
        f.settings().setLanguage(AppLanguage::simplifiedChinese);
        // This name is also one of the item's two tags, so the test covers a tag that matches an
        // existing list next to one that does not.
        QVERIFY(f.settings().saveCategory(QStringLiteral("book"), QStringLiteral("复盘"), QString()));
        const QString existing = f.settings().categories().last().id;
        // The editor saves with every proposed list chosen, pending ones resolved on save.
        screens.editorAnswer = [](const TodoEditorRequest &request) {
            // Ids are picked by list name, so the choice can mix the real id of 复盘 with the
            // pending id of 周报.
            QStringList chosen;
            for (const TodoCategory &list : request.categories) {
                if (list.name == QStringLiteral("周报") || list.name == QStringLiteral("复盘"))
                    chosen.append(list.id);
            }
            Todo todo{.id = QStringLiteral("t1"), .title = request.initialTitle};
            // Resolving swaps pending ids for real ones and creates their lists. It happens here,
            // inside the save, so an editor that is cancelled creates none.
            const EnsuredCategoryIds ids = request.resolvePendingCategories(chosen);
            todo.categoryId = ids.ids.first();
            todo.categoryIds = ids.ids;
            return std::optional<Todo>(todo);
        };
        TodoLibraryProfession profession{
            .id = QStringLiteral("pm"), .name = QStringLiteral("产品经理"), .iconId = QStringLiteral("work")};
        // The note supplies the tags: "周报、复盘" is split at the "、" into two list names.
        TodoLibraryItem item{.title = QStringLiteral("写周报"),
                             .note = QStringLiteral("周报、复盘"),
                             .subtaskTitles = {QStringLiteral("汇总"), QStringLiteral("发送")}};
        const bool added = test::await(f.root->actions().addTodoFromLibrary(&screens.page, profession, item));
        QVERIFY(added);

        QCOMPARE(screens.editorRequests.size(), 1);
        const TodoEditorRequest &request = screens.editorRequests.first();
        // The first tag, 周报, has no list yet, so the editor opens with a pending id preselected.
        QVERIFY(TodoCategory::isPendingId(request.initialCategoryId));
        QCOMPARE(request.initialTitle, QStringLiteral("写周报"));
        QCOMPARE(request.initialSubtasks.size(), 2);
        QCOMPARE(request.heading, QStringLiteral("添加到我的待办"));
        // The first tag became a real list with the profession's icon; the second was there.
        const std::optional<TodoCategory> created = [&]() -> std::optional<TodoCategory> {
            for (const TodoCategory &list : f.settings().categories())
                if (list.name == QStringLiteral("周报"))
                    return list;
            return std::nullopt;
        }();
        QVERIFY(created);
        QVERIFY(!TodoCategory::isPendingId(created->id));
        QCOMPARE(created->iconId, QStringLiteral("work"));
        QVERIFY(existing != created->id);
        // The lists are named in the order of the saved ids, where the existing 复盘 comes before
        // the new 周报, and not in the order of the note.
        QCOMPARE(screens.snackBars, QStringList{QStringLiteral("已加入「复盘」「周报」")});
    }

    void aCancelledEditorAddsNothing()
    {
        RootFixture f;
        ScreenLog screens;
        f.screens = screens.screens();
        f.startAndSettle();
        // Counted before the action, so the request can be checked for one extra list and the
        // settings for none.
        const qsizetype lists = f.settings().categories().size();
        TodoLibraryProfession profession{.name = QStringLiteral("设计师")};
        TodoLibraryItem item{.title = QStringLiteral("画图")};
        // No editorAnswer was set, so the editor returns nullopt and the action must report false.
        QVERIFY(!test::await(f.root->actions().addTodoFromLibrary(&screens.page, profession, item)));
        // No tags: one list proposed after the profession, not created.
        QCOMPARE(screens.editorRequests.size(), 1);
        QCOMPARE(screens.editorRequests.first().categories.size(), lists + 1);
        QCOMPARE(screens.editorRequests.first().categories.last().name, QStringLiteral("设计师"));
        QCOMPARE(f.settings().categories().size(), lists);
        QVERIFY(screens.snackBars.isEmpty());
    }

    void addingFromATemplateNamesTheFirstListWhenNoneResolves()
    {
        RootFixture f;
        ScreenLog screens;
        f.screens = screens.screens();
        f.startAndSettle();
        f.settings().setLanguage(AppLanguage::english);
        QVERIFY(f.settings().saveCategory(QStringLiteral("book"), QStringLiteral("运动"), QString()));
        // The saved to-do names a list id that does not exist and has no further ids, so the snack
        // bar cannot find a name from it and must fall back to the first list.
        screens.editorAnswer = [](const TodoEditorRequest &request) {
            Q_UNUSED(request);
            return std::optional<Todo>(Todo{.id = QStringLiteral("t"), .categoryId = QStringLiteral("gone")});
        };
        TodoUserTemplate tpl{
            .id = QStringLiteral("tpl"), .title = QStringLiteral("晨跑"), .subtaskTitles = {QStringLiteral("热身")}};
        test::await(f.root->actions().addTodoFromUserTemplate(&screens.page, tpl));
        QCOMPARE(screens.editorRequests.size(), 1);
        // The template names no list, so the editor starts on the first one of the settings.
        QCOMPARE(screens.editorRequests.first().initialCategoryId, f.settings().categories().first().id);
        QCOMPARE(screens.editorRequests.first().initialSubtasks.first().title, QStringLiteral("热身"));
        QCOMPARE(screens.snackBars, QStringList{QStringLiteral("Added to ") + f.settings().categories().first().name});
    }

    // In English the lists are quoted as English text quotes names, not in Chinese brackets.
    void theAddedSnackQuotesTheListsInEnglish()
    {
        RootFixture f;
        ScreenLog screens;
        f.screens = screens.screens();
        f.startAndSettle();
        f.settings().setLanguage(AppLanguage::english);
        QVERIFY(f.settings().saveCategory(QStringLiteral("book"), QStringLiteral("Reading"), QString()));
        QVERIFY(f.settings().saveCategory(QStringLiteral("book"), QStringLiteral("周报"), QString()));
        // Read after both saves, so the last two entries are the new lists, Reading and then 周报.
        // The editor answer picks them by position.
        const QList<TodoCategory> lists = f.settings().categories();
        screens.editorAnswer = [&lists](const TodoEditorRequest &) {
            const QStringList ids{lists.at(lists.size() - 2).id, lists.last().id};
            return std::optional<Todo>(Todo{.id = QStringLiteral("t"), .categoryId = ids.first(), .categoryIds = ids});
        };
        test::await(f.root->actions().addTodoFromUserTemplate(
            &screens.page, TodoUserTemplate{.id = QStringLiteral("tpl"), .title = QStringLiteral("Read")}));
        QCOMPARE(screens.snackBars, QStringList{QStringLiteral("Added to \"Reading\", \"周报\"")});
    }

    void deletingAListAsksTheLockThenTheQuestion()
    {
        RootFixture f;
        ScreenLog screens;
        f.screens = screens.screens();
        f.startAndSettle();
        // The password hash is what makes this list locked, so that deleting it has to pass
        // verifyPrivateList first.
        QVERIFY(f.settings().saveCategory(
            QStringLiteral("book"), QStringLiteral("秘密"), QString(),
            SaveCategoryOptions{.passwordHash = hashCategoryPassword(QStringLiteral("1234"))}));
        // A copy, so its id can still be looked up after the list has been deleted.
        const TodoCategory secret = f.settings().categories().last();

        test::await(f.root->actions().deleteList(&screens.page, secret));
        // unlock is still false. The log holds only the lock question, which shows that a refused
        // unlock ends the deletion before the confirmation.
        QCOMPARE(screens.calls, QStringList{QStringLiteral("verify")});
        QVERIFY(categoryById(f.settings().categories(), secret.id));

        screens.unlock = true;
        test::await(f.root->actions().deleteList(&screens.page, secret));
        // The lock is asked again on each attempt, and the confirmation follows it. The count is 0
        // because no to-do is in the list. With confirm still false the list must stay.
        QCOMPARE(screens.calls.last(), QStringLiteral("confirm 秘密 0"));
        QVERIFY(categoryById(f.settings().categories(), secret.id));

        screens.confirm = true;
        test::await(f.root->actions().deleteList(&screens.page, secret));
        QVERIFY(!categoryById(f.settings().categories(), secret.id));
    }

    void signedOutTheAccountActionAndThePromptAskToSignIn()
    {
        RootFixture f;
        ScreenLog screens;
        f.screens = screens.screens();
        f.startAndSettle();
        // Fixes the condition for what follows: sync is configured and nobody is signed in.
        QVERIFY(f.settings().syncConfigured());
        // openAccount() is started without being awaited, so the log is polled. The prompt below
        // is awaited and can be compared at once.
        f.root->actions().openAccount(&screens.page);
        QTRY_COMPARE(screens.calls, QStringList{QStringLiteral("signIn")});
        test::await(f.root->_promptLoginAfterOnboarding());
        QCOMPARE(screens.calls, (QStringList{QStringLiteral("signIn"), QStringLiteral("signIn")}));
    }

    void theCalendarOpensTheEditorOverItselfForADayOrAToDo()
    {
        RootFixture f;
        ScreenLog screens;
        CalendarActions given;
        QWidget *calendarOpenedFrom = nullptr;
        RootScreens seams = screens.screens();
        // Replaces just the calendar seam and returns at once. The callbacks are moved out to
        // `given`, so the test can use them afterwards as the calendar would.
        seams.openCalendar = [&](ActionContext context, CalendarActions actions) -> QCoro::Task<void> {
            calendarOpenedFrom = context;
            given = std::move(actions);
            co_return;
        };
        f.screens = seams;
        f.startAndSettle();
        f.root->actions().openCalendar(&screens.page);
        QTRY_VERIFY(given.createForDay);
        QCOMPARE(calendarOpenedFrom, &screens.page);

        // A widget apart from screens.page, owned here so that it can be destroyed later in the
        // test.
        auto calendar = std::make_unique<QWidget>();
        given.createForDay(calendar.get(), QDate(2026, 3, 20));
        QTRY_COMPARE(screens.editorRequests.size(), 1);
        // Copied, because the next request is appended to the same list and could move its
        // elements, leaving a reference dangling.
        const TodoEditorRequest created = screens.editorRequests.first();
        QCOMPARE(created.initialPlannedDay, QDate(2026, 3, 20));
        // With no to-do in the request the editor creates a new one. The day is passed on only as
        // a starting value.
        QVERIFY(!created.todo);
        QVERIFY(created.cardOnWideScreen);
        QCOMPARE(created.categories.size(), f.settings().categories().size());

        given.openTodo(calendar.get(), Todo{.id = QStringLiteral("t1"), .title = QStringLiteral("周报")});
        QTRY_COMPARE(screens.editorRequests.size(), 2);
        QCOMPARE(screens.editorRequests[1].todo->id, QStringLiteral("t1"));
        // An existing to-do keeps its own plan, so no day may be proposed for it.
        QCOMPARE(screens.editorRequests[1].initialPlannedDay, std::nullopt);

        // A calendar that is gone opens nothing.
        calendar.reset();
        // A default ActionContext holds no widget, which is what the callback sees once the
        // calendar has been destroyed.
        given.createForDay(ActionContext(), QDate(2026, 3, 21));
        QCOMPARE(screens.editorRequests.size(), 2);
    }

    void actionsOfAGoneRootDoNothing()
    {
        RootFixture f;
        f.startAndSettle();
        // A copy that outlives the root, like one held by a screen or an unfinished task.
        const RootActions actions = f.root->actions();
        // close() awaits the shutdown and then resets f.root, so only the copied actions may be
        // used from here on.
        f.close();
        // The answer is the same nullopt as for a cancelled dialog, so callers need no separate
        // case for a root that has closed.
        QCOMPARE(test::await(actions.importAppData()), std::nullopt);
        QVERIFY(!actions.reorderCategories(0, 1));
    }
};

// The moc file is included after the class because Q_OBJECT is used in a .cpp file: the generated
// code needs the full class definition from this same file.
VELLORA_TEST_MAIN(RootActionsTest)
#include "root_actions_test.moc"
