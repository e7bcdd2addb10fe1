/*
 * Drives the archive sheet in a test window over an archive store kept in a temporary folder. The
 * widget tests fill the archive where they need items, open the sheet as a running coroutine, read
 * labels and cards by object name, then pop the route and wait for the coroutine to end. Restore
 * and delete arrive at callbacks in the fixture, so a test can compare what was asked with what
 * the archive and the list controller hold afterwards. Date formatting is checked on its own,
 * without a window.
 */
#include "application/state/cold_archive_controller.h"
#include "data/local/cold_archived_todo_store.h"
#include "features/lists/todo_archive_sheet.h"
#include "features/lists_fixture.h"
#include "support/test_main.h"
#include "ui/clamped_label.h"
#include "ui/keyed_list.h"
#include "ui/popup_menu.h"

#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>

using namespace vellora;
using test::ListsFixture;

namespace {

// updatedAt has a default because it matters only for a to-do without an archive time, where the
// card falls back to it.
Todo archived(const QString &id, const QString &title, const QString &listId, std::optional<DateTime> archivedAt,
              DateTime updatedAt = DateTime::local(2026, 3, 1, 8, 0))
{
    return Todo{.id = id,
                .title = title,
                .status = TodoStatus::archived,
                .categoryId = listId,
                .createdAt = DateTime::local(2026, 2, 1),
                .updatedAt = updatedAt,
                .archivedAt = archivedAt};
}

// The archive of one owner over a real archive file, with what the sheet's actions were asked.
struct ArchiveFixture
{
    explicit ArchiveFixture(bool chinese = true)
        : lists(chinese, {900, 800})
        , store(folder.path(), lists.clock)
        , archive(store)
    {
        // An owner is chosen, and the switch waited for, before a test can store items or open the
        // sheet.
        test::await(archive.switchOwner(QStringLiteral("user-a")));
        // The id is noted before the first suspension, so restored records the request and not its
        // success. The to-do goes to the list controller only if the archive gave one back.
        actions.onRestore = [this](Todo todo) -> QCoro::Task<void> {
            restored.append(todo.id);
            auto taking = archive.takeForRestore(todo.id);
            const std::optional<Todo> taken = co_await std::move(taking);
            if (taken)
                lists.todos.restoreFromColdArchive(*taken);
        };
        // Records the request and leaves the archive as it is, so a test can tell the sheet's own
        // work from the caller's.
        actions.onDelete = [this](Todo todo) -> QCoro::Task<void> {
            deleted.append(todo.id);
            co_return;
        };
    }

    // Returns while the sheet is still open. The result turns done when showTodoArchiveSheet
    // finishes, and its value is true in every case, so only done() tells a test something.
    test::Started<bool> open(const QList<TodoCategory> &categories)
    {
        // The lambda captures nothing on purpose: parameters are copied into the coroutine's
        // frame, while captures would stay in the closure, which is gone once open() returns with
        // the coroutine still suspended. self must stay valid until the coroutine ends.
        auto opening = [](ArchiveFixture *self, QList<TodoCategory> shown) -> QCoro::Task<bool> {
            auto task = showTodoArchiveSheet(self->lists.window.firstPage, self->archive, self->lists.todos,
                                             std::move(shown), self->actions);
            co_await std::move(task);
            co_return true;
        };
        return test::start(opening(this, categories));
    }

    // Gives null until the card exists, so tests poll for it before they use it.
    QWidget *item(const QString &id) const
    {
        return lists.top()->findChild<QWidget *>(QStringLiteral("archive-item-") + id);
    }
    QString countLine() const { return lists.find<QLabel>(QStringLiteral("archive-count"))->text(); }
    // isVisible() also needs every ancestor to be shown, so an empty page that exists but is
    // hidden counts as not shown.
    bool showsEmptyState() const { return lists.find<QWidget>(QStringLiteral("archive-empty"))->isVisible(); }

    // The order of these members matters: store takes the folder's path and the clock in lists,
    // and archive takes store. Destruction runs the other way, so the folder is removed only after
    // the store is gone.
    ListsFixture lists;
    QTemporaryDir folder;
    ColdArchivedTodoStore store;
    ColdArchiveController archive;
    TodoArchiveActions actions;
    QStringList restored;
    QStringList deleted;
};

// Both lookups have to succeed, so item must be a built card that has the named widget with a
// label in it.
QString metaOf(const QWidget *item, const char *name)
{
    // The meta line keeps its full text as the accessible form of the card; read the card's label.
    return item->findChild<QWidget *>(QString::fromLatin1(name))->findChild<QLabel *>()->text();
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for its namesake. Every widget test builds its own fixture, so no archive content passes from
// one to the next.
class TodoArchiveSheetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void archiveDatesInBothLanguages_data()
    {
        QTest::addColumn<DateTime>("time");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("evening in December") << DateTime::local(2026, 12, 3, 21, 5) << "12月3日 21:05"
                                             << "12/3 21:05";
        // Hours and minutes are padded to two digits, months and days are not: 7 March, 9:05 gives
        // 3/7 09:05.
        QTest::newRow("morning in March") << DateTime::local(2026, 3, 7, 9, 5) << "3月7日 09:05"
                                          << "3/7 09:05";
        QTest::newRow("midnight") << DateTime::local(2026, 1, 1, 0, 0) << "1月1日 00:00"
                                  << "1/1 00:00";
        // Stored in UTC, shown in local time (the tests run in Asia/Shanghai).
        QTest::newRow("a UTC time") << DateTime::utc(2026, 5, 31, 16, 30) << "6月1日 00:30"
                                    << "6/1 00:30";
    }

    void archiveDatesInBothLanguages()
    {
        QFETCH(DateTime, time);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QCOMPARE(formatArchiveDate(true, time), chinese);
        QCOMPARE(formatArchiveDate(false, time), english);
    }

    void itemsShowTheirListAndArchiveTime()
    {
        // false asks for the English texts; without an argument the fixture is Chinese.
        ArchiveFixture f(false);
        const TodoCategory work = f.lists.addList(QStringLiteral("Work"));
        // The tags in the first title must come through unchanged in the title and the accessible
        // name. The second item names a list that was never added and has no archive time, so both
        // fallbacks are used.
        test::await(f.archive.upsertAll({
            archived(QStringLiteral("a"), QStringLiteral("<b>Report</b>"), work.id,
                     DateTime::local(2026, 12, 3, 21, 5)),
            archived(QStringLiteral("b"), QStringLiteral("Old note"), QStringLiteral("gone-list"), std::nullopt,
                     DateTime::local(2026, 3, 7, 9, 5)),
        }));
        auto opened = f.open(f.lists.settings->categories());
        QCOMPARE(f.countLine(), QStringLiteral("2 items · Stored on this device only"));
        QVERIFY(!f.showsEmptyState());

        // The cards are polled for because they need not exist yet when the count line is already
        // right.
        QTRY_VERIFY(f.item(QStringLiteral("a")));
        const QWidget *first = f.item(QStringLiteral("a"));
        QCOMPARE(first->findChild<ClampedLabel *>(QStringLiteral("archive-item-title"))->text(),
                 QStringLiteral("<b>Report</b>"));
        QCOMPARE(metaOf(first, "archive-item-list"), QStringLiteral("Work"));
        QCOMPARE(metaOf(first, "archive-item-time"), QStringLiteral("Archived 12/3 21:05"));
        QCOMPARE(first->accessibleName(), QStringLiteral("<b>Report</b>, Work, archived 12/3 21:05"));

        // A deleted list shows its id; without an archive time the update time stands in.
        QTRY_VERIFY(f.item(QStringLiteral("b")));
        const QWidget *second = f.item(QStringLiteral("b"));
        QCOMPARE(metaOf(second, "archive-item-list"), QStringLiteral("gone-list"));
        QCOMPARE(metaOf(second, "archive-item-time"), QStringLiteral("Archived 3/7 09:05"));
        // Newest first.
        QVERIFY(first->y() < second->y());
        // Popping the route lets the sheet's coroutine finish. The wait is needed because that
        // coroutine holds a pointer to f, a local of this function.
        f.lists.window.navigator->maybePop();
        QTRY_VERIFY(opened.done());
    }

    void theSheetTakesSeventyTwoPercentOfTheWindow()
    {
        ArchiveFixture f;
        auto opened = f.open({});
        // The fixture's window is 800 high, so the surface has to be 576.
        QCOMPARE(f.lists.window.navigator->currentRoute()->surface()->height(), qRound(800 * 0.72));
        f.lists.window.navigator->maybePop();
        QTRY_VERIFY(opened.done());
    }

    void restoringTheLastItemShowsTheEmptyStateInTheOpenSheet()
    {
        ArchiveFixture f;
        const TodoCategory work = f.lists.addList(QStringLiteral("工作"));
        test::await(f.archive.upsertAll(
            {archived(QStringLiteral("a"), QStringLiteral("周报"), work.id, DateTime::local(2026, 3, 10, 18, 0))}));
        auto opened = f.open(f.lists.settings->categories());
        QCOMPARE(f.countLine(), QStringLiteral("共 1 条 · 仅保存在此设备"));
        QTRY_VERIFY(f.item(QStringLiteral("a")));
        QTest::mouseClick(f.item(QStringLiteral("a"))->findChild<QAbstractButton *>(QStringLiteral("archive-restore")),
                          Qt::LeftButton);
        // The restore runs asynchronously, so the result is polled for. The sheet must notice by
        // itself that the archive has become empty, as nothing reopens it.
        QTRY_VERIFY(f.showsEmptyState());
        QCOMPARE(f.restored, QStringList{QStringLiteral("a")});
        QCOMPARE(f.countLine(), QStringLiteral("共 0 条 · 仅保存在此设备"));
        // Polled as well, since onRestore adds the to-do only after the archive has handed it
        // over, which may be later than the sheet's own update.
        QTRY_COMPARE(f.lists.todos.todos().size(), 1);
        QCOMPARE(f.lists.topName(), QStringLiteral("todo-archive-sheet"));
        QVERIFY(!opened.done());
        f.lists.window.navigator->maybePop();
        QTRY_VERIFY(opened.done());
    }

    void deleteGoesToTheCallerWhichConfirms()
    {
        ArchiveFixture f;
        test::await(f.archive.upsertAll({archived(QStringLiteral("a"), QStringLiteral("周报"), QStringLiteral("x"),
                                                  DateTime::local(2026, 3, 10, 18, 0))}));
        auto opened = f.open({});
        QTRY_VERIFY(f.item(QStringLiteral("a")));
        auto *more = f.item(QStringLiteral("a"))->findChild<MenuButton *>(QStringLiteral("archive-more"));
        QCOMPARE(more->accessibleName(), QStringLiteral("更多归档操作"));
        QTest::mouseClick(more, Qt::LeftButton);
        QMenu *menu = nullptr;
        // The assignment is repeated on each try, so menu holds the popup as soon as the button
        // has opened it.
        QTRY_VERIFY((menu = openPopupMenu(more)));
        auto *entry = menu->findChild<QAction *>(QStringLiteral("archive-delete"));
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("删除"));
        entry->trigger();
        QTRY_COMPARE(f.deleted, QStringList{QStringLiteral("a")});
        // The sheet does not delete by itself.
        QCOMPARE(f.archive.archivedTodos().size(), 1);
        f.lists.window.navigator->maybePop();
        QTRY_VERIFY(opened.done());

        // The caller's question: Delete says yes, Cancel no.
        auto asked = test::start(confirmDeleteArchivedTodo(f.lists.window.firstPage));
        QCOMPARE(f.lists.find<QLabel>(QStringLiteral("dialog-message"))->text(),
                 QStringLiteral("将从本机归档中永久删除，不会移除已关联的修行记录。"));
        f.lists.click(QStringLiteral("archive-delete-confirm"));
        QTRY_VERIFY(asked.done());
        // value() is read only after done(), when the confirm button has ended the question with
        // its answer.
        QVERIFY(asked.value());
    }

    void anEmptyArchive()
    {
        ArchiveFixture f(false);
        auto opened = f.open({});
        QCOMPARE(f.countLine(), QStringLiteral("0 items · Stored on this device only"));
        // With nothing stored there is no change to wait for, so the empty state must be there as
        // soon as the sheet is open.
        QVERIFY(f.showsEmptyState());
        QCOMPARE(f.lists.find<QLabel>(QStringLiteral("archive-empty-title"))->text(),
                 QStringLiteral("No archived tasks"));
        QCOMPARE(f.lists.find<QLabel>(QStringLiteral("archive-empty-message"))->text(),
                 QStringLiteral("Completed todos that you archive are kept here."));
        f.lists.window.navigator->maybePop();
        QTRY_VERIFY(opened.done());
    }

    // Saves pictures to look at; the checks here cover only that the last card appears and that
    // the sheets close.
    void screenshots()
    {
        {
            // The inner block ends the first fixture, with its window and archive, before the
            // second one is built.
            ArchiveFixture f;
            const TodoCategory work = f.lists.addList(QStringLiteral("工作"));
            const TodoCategory home = f.lists.addList(QStringLiteral("生活琐事与家庭安排"));
            // The items strain the layout: a long title, a long list name, and a title with tags
            // in an unknown list without an archive time.
            test::await(f.archive.upsertAll({
                archived(QStringLiteral("a"),
                         QStringLiteral("整理第一季度的报销单据，并提交给财务部门审批，顺便核对发票抬头"), work.id,
                         DateTime::local(2026, 3, 12, 18, 40)),
                archived(QStringLiteral("b"), QStringLiteral("给猫剪指甲"), home.id, DateTime::local(2026, 3, 7, 9, 5)),
                archived(QStringLiteral("c"), QStringLiteral("<i>旧清单里的事</i>"), QStringLiteral("legacy_旧清单"),
                         std::nullopt, DateTime::local(2026, 2, 28, 21, 15)),
            }));
            auto opened = f.open(f.lists.settings->categories());
            // Its update time of 28 February is the oldest of the three, so c is the last card in
            // the newest-first order.
            QTRY_VERIFY(f.item(QStringLiteral("c")));
            f.lists.saveScreenshot(QStringLiteral("archive-items-zh"));
            f.lists.window.navigator->maybePop();
            QTRY_VERIFY(opened.done());
        }
        ArchiveFixture f(false);
        // The palette is set before opening, so the sheet is built with the night colours from the
        // start.
        f.lists.theme.setPalette(AppPalette::forId(AppColorSchemeId::night), false);
        auto opened = f.open({});
        f.lists.saveScreenshot(QStringLiteral("archive-empty-en-night"));
        f.lists.window.navigator->maybePop();
        QTRY_VERIFY(opened.done());
    }
};

VELLORA_TEST_MAIN(TodoArchiveSheetTest)
#include "todo_archive_sheet_test.moc"
