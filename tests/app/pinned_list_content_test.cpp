/*
 * Checks how a pinned list becomes the title, counts and rows that a widget shows, and how a link
 * is turned into a list id. The content tests build an in-memory fixture, fill it with to-dos, pin
 * a list id and then compare what the builder returns. Private lists run through most of them:
 * their to-dos must drop out of rows and counts, and pinning such a list must give the same result
 * as pinning nothing. The row limit and the link parsing are tested directly, without the fixture.
 */
#include "app/pinned_list_content.h"
#include "app/root_services.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "l10n/app_localizations.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/test_main.h"

#include <QSignalSpy>

using namespace vellora;

namespace {

// Settings on memory only (no store) with two lists, "work" and "diary", and a fixed clock.
struct Lists
{
    // Declared first because both controllers take it in their initializers, and members are
    // initialized in declaration order.
    test::FakeClock clock;
    SettingsController settings{nullptr, clock};
    TodoController todos{clock};
    QString work;
    QString diary;

    Lists()
    {
        // qWaitFor keeps the event loop running while it waits, so loading can finish before the
        // first list is saved.
        QVERIFY(QTest::qWaitFor([this] { return settings.isLoaded(); }));
        settings.saveCategory(QStringLiteral("work"), QStringLiteral("工作"), QString());
        // Ids are not chosen here. A newly saved list is expected at the end, so its id is read
        // back from there right after each save.
        work = settings.categories().last().id;
        settings.saveCategory(QStringLiteral("book"), QStringLiteral("日记"), QString());
        diary = settings.categories().last().id;
    }

    // Makes the diary private behind the settings' back, as another account's lists arrive.
    void makeDiaryPrivate()
    {
        // A copy is edited, and the settings see the change only when the whole set is replaced
        // below. A non-empty passwordHash is all that marks the list as private here.
        QList<TodoCategory> lists = settings.categories();
        for (TodoCategory &list : lists) {
            if (list.id == diary)
                list.passwordHash = QStringLiteral("ab12");
        }
        settings.replaceCategoriesForAccountSwitch(lists);
    }

    // With the defaults the to-do is open, has no planned date and no importance. A negative
    // importance leaves backgroundColorId unset, while 5 stores the string "5", which is what puts
    // a to-do in the important smart list.
    Todo add(const QString &title, const QString &list, bool today = false, bool done = false, int importance = -1)
    {
        NewTodo draft{.title = title, .categoryId = list};
        if (today)
            draft.plannedDate = clock.now();
        if (importance >= 0)
            draft.backgroundColorId = QString::number(importance);
        Todo made = *todos.create(draft);
        if (done) {
            // The to-do is created open and then toggled. `made` is a copy from before the toggle,
            // so it is fetched again by id to return the completed state.
            todos.toggleCompleted(made);
            made = *todos.todoById(made.id);
        }
        return made;
    }

    PinnedListContent content(const AppLocalizations &l10n = AppLocalizations::chinese()) const
    {
        return buildPinnedListContent(settings, todos, l10n);
    }
};

// The tick folds the done flag into the title, so a single list comparison checks the texts, their
// order and their state.
QStringList rowTitles(const PinnedListContent &content)
{
    QStringList titles;
    for (const PinnedWidgetTodoItem &row : content.rows)
        titles.append(row.title + (row.done ? QStringLiteral("✓") : QString()));
    return titles;
}

} // namespace

class PinnedListContentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rows()
    {
        // Eight open to-dos and one done compete for six rows: the open ones fill them all, and
        // the done one is left out. The spaces around each title must be trimmed, so " 开 0 " is
        // expected as "开 0".
        QList<Todo> open;
        for (int i = 0; i < 8; ++i)
            open.append(Todo{.id = QString::number(i), .title = QStringLiteral(" 开 %1 ").arg(i)});
        QList<Todo> done{Todo{.id = "d", .title = QStringLiteral("完")}};
        QList<PinnedWidgetTodoItem> rows = PinnedWidgetContent::items(TodoSnapshot::of(open), TodoSnapshot::of(done));
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows.first(), (PinnedWidgetTodoItem{QStringLiteral("开 0"), false}));
        QCOMPARE(rows.last().done, false);

        // Blank titles take no row; completed ones follow the open ones.
        open = {Todo{.id = "1", .title = QStringLiteral("  ")}, Todo{.id = "2", .title = QStringLiteral("写")}};
        // One usable open title leaves five of the six rows for the ten completed to-dos, hence
        // the checks on rows 1 and 5.
        done = QList<Todo>(10, Todo{.id = "x", .title = QStringLiteral("完")});
        rows = PinnedWidgetContent::items(TodoSnapshot::of(open), TodoSnapshot::of(done));
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows[0], (PinnedWidgetTodoItem{QStringLiteral("写"), false}));
        QVERIFY(rows[1].done && rows[5].done);
        QCOMPARE(rows[0].toJson().dump(), std::string(R"({"t":"写","d":false})"));
    }

    void withoutPrivateTodos()
    {
        Lists f;
        f.add(QStringLiteral("一"), f.work);
        Todo both = f.add(QStringLiteral("二"), f.work);
        // Puts the second to-do in both lists, with the public one first, so a filter that looked
        // only at the first list would wrongly keep it.
        f.todos.update(both, [&] {
            TodoEdit edit = TodoEdit::of(both);
            edit.categoryIds = {f.work, f.diary};
            return edit;
        }());
        f.add(QStringLiteral("三"), f.diary);
        const TodoSnapshot all = f.todos.todos();

        // No private list: the very snapshot comes back.
        const TodoSnapshot same = vellora::withoutPrivateTodos(all, f.settings.categories());
        // Equal data pointers show that the items are shared, not merely equal.
        QVERIFY(same.items().constData() == all.items().constData());

        // A to-do whose second list is private goes, although its first list is not.
        f.makeDiaryPrivate();
        const TodoSnapshot kept = vellora::withoutPrivateTodos(all, f.settings.categories());
        // Of the three to-dos only the first remains: the second is also in the diary and the
        // third is only there. The snapshot is the one taken earlier; just the lists passed with
        // it have changed.
        QCOMPARE(test::idsOf(kept), QStringList({all[0].id}));
    }

    // Qt Test calls this before content() and runs that slot once per row. The values must be
    // streamed in column order with exactly the column's type, which is why empty cells are
    // written Title() and Count() instead of std::nullopt.
    void content_data()
    {
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<bool>("diaryPrivate");
        QTest::addColumn<bool>("diaryDeleted");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<qsizetype>>("done");
        QTest::addColumn<std::optional<qsizetype>>("total");
        QTest::addColumn<QStringList>("rows");

        using Count = std::optional<qsizetype>;
        using Title = std::optional<QString>;
        QTest::newRow("nothing pinned") << QString() << false << false << Title() << Count() << Count()
                                        << QStringList();
        // content() adds five to-dos planned for today, three of them completed, which gives 3 of
        // 5. "明天" has no planned date and stays out. With the diary private, "今完3" goes too,
        // leaving 2 of 4.
        QTest::newRow("today") << "smart_list:today" << false << false << Title(QStringLiteral("今日事项")) << Count(3)
                               << Count(5) << QStringList{"今开1", "今开2", "今完1✓", "今完2✓", "今完3✓"};
        QTest::newRow("today without the private list's to-dos")
            << "smart_list:today" << true << false << Title(QStringLiteral("今日事项")) << Count(2) << Count(4)
            << QStringList{"今开1", "今开2", "今完1✓", "今完2✓"};
        QTest::newRow("important") << "smart_list:important" << false << false << Title(QStringLiteral("重要事项"))
                                   << Count(0) << Count(1) << QStringList{"要紧"};
        QTest::newRow("a list") << "diary" << false << false << Title(QStringLiteral("日记")) << Count(1) << Count(2)
                                << QStringList{"要紧", "今完3✓"};
        QTest::newRow("a private list") << "diary" << true << false << Title() << Count() << Count() << QStringList();
        QTest::newRow("a deleted list") << "diary" << false << true << Title() << Count() << Count() << QStringList();
    }

    void content()
    {
        QFETCH(QString, pinned);
        QFETCH(bool, diaryPrivate);
        QFETCH(bool, diaryDeleted);
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<qsizetype>, done);
        QFETCH(std::optional<qsizetype>, total);
        QFETCH(QStringList, rows);

        Lists f;
        f.add(QStringLiteral("今开1"), f.work, true);
        f.add(QStringLiteral("今开2"), f.work, true);
        f.add(QStringLiteral("明天"), f.work);
        f.add(QStringLiteral("今完1"), f.work, true, true);
        f.add(QStringLiteral("今完2"), f.work, true, true);
        f.add(QStringLiteral("今完3"), f.diary, true, true);
        f.add(QStringLiteral("要紧"), f.diary, false, false, 5);
        // The real diary id exists only at run time, so the table says "diary" and it is swapped
        // here. Smart list ids pass through unchanged.
        const QString id = pinned == QLatin1StringView("diary") ? f.diary : pinned;
        // The list is pinned before it turns private or disappears, so those rows test a pin whose
        // target changed afterwards. An empty id stands for no pin.
        QVERIFY(f.settings.setPinnedListId(id.isEmpty() ? std::nullopt : std::optional(id)));
        if (diaryPrivate)
            f.makeDiaryPrivate();
        if (diaryDeleted) {
            QList<TodoCategory> lists = f.settings.categories();
            // Only the list goes; its to-dos stay in the controller.
            lists.removeIf([&f](const TodoCategory &list) { return list.id == f.diary; });
            f.settings.replaceCategoriesForAccountSwitch(lists);
        }

        const PinnedListContent content = f.content();
        QCOMPARE(content.title, title);
        // A pinned id is expected only together with a title, so a private or deleted list must
        // not leak its id into the content.
        QCOMPARE(content.pinnedListId, title ? std::optional(id) : std::nullopt);
        QCOMPARE(content.doneCount, done);
        QCOMPARE(content.totalCount, total);
        QCOMPARE(rowTitles(content), rows);
        // The hint and the app name are expected in every row, even with nothing pinned.
        QCOMPARE(content.emptyHint, AppLocalizations::chinese().pinnedWidgetEmptyHint());
        QCOMPARE(content.appName, QStringLiteral("青禾小簿"));
    }

    void nimboListInEnglish()
    {
        Lists f;
        NewTodo task{.title = QStringLiteral("run the suite"), .categoryId = f.work, .isNimboTask = true};
        f.todos.create(task);
        // The same draft is reused, so the second to-do is a nimbo task as well. Being in the
        // private diary is the only reason for it to be missing from the rows.
        task.categoryId = f.diary;
        task.title = QStringLiteral("secret");
        f.todos.create(task);
        f.makeDiaryPrivate();
        QVERIFY(f.settings.setPinnedListId(QStringLiteral("smart_list:nimbo")));
        const PinnedListContent content = f.content(AppLocalizations::english());
        QCOMPARE(content.title, QStringLiteral("Vode RO Rerevadira Todos"));
        QCOMPARE(rowTitles(content), QStringList{"run the suite"});
        QCOMPARE(content.appName, QStringLiteral("Plumo List"));
    }

    // Three results are told apart: an id, an empty string for the home link, which names no list,
    // and nullopt for a link that is not accepted.
    void listIdFromUri_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<std::optional<QString>>("listId");
        QTest::newRow("list link in capitals") << "VELLORA://LIST/abc" << std::optional<QString>("abc");
        QTest::newRow("second scheme, home") << "rararodazu://home" << std::optional<QString>(QString());
        // The path has to be split before it is decoded: %2F belongs to the id and is no
        // separator, so "a%2Fb%20c" becomes "a/b c" and the following "more" is dropped.
        QTest::newRow("encoded id") << "vellora://list/a%2Fb%20c/more" << std::optional<QString>("a/b c");
        QTest::newRow("list without an id") << "vellora://list" << std::optional<QString>();
        QTest::newRow("another host") << "vellora://wechat?code=1" << std::optional<QString>();
        // The host and path would fit, so only the scheme can rule this link out.
        QTest::newRow("a web address") << "https://list/abc" << std::optional<QString>();
    }

    void listIdFromUri()
    {
        QFETCH(QString, link);
        QFETCH(std::optional<QString>, listId);
        QCOMPARE(PinnedListWidgetBridge::listIdFromUri(QUrl(link)), listId);
    }
};

VELLORA_TEST_MAIN_CORE(PinnedListContentTest)
#include "pinned_list_content_test.moc"
