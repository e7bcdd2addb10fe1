// Pictures for review: the home lists (list layout and each grid size), the list page's more menu
// open, the share preview sheet and a poster PNG; in both languages, light and night.
#include "features/home/home_lists_section.h"
#include "features/lists/todo_list_more_menu.h"
#include "features/share/todo_share_poster.h"
#include "features/share/todo_share_preview_sheet.h"
#include "support/build_paths.h"
#include "support/layout_check.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "todo_category_detail_page_fixture.h"
#include "ui/sheets.h"

#include <QDir>
#include <QMenu>
#include <QPainter>

using namespace vellora;
using namespace vellora::test;

namespace {

// Fills one fixture with sample lists and takes it through the home page, the list page and the
// share sheet, saving a picture at each stop. Every data row is one look and repeats the whole
// walk with its own file suffix. The steps share the fixture's settings, to-dos and window, so
// their order counts: a layout setting or an open menu left behind would show in the next picture.
// Several pictures are also checked for cut-off content, and settle() runs before each window grab
// so that pending events are handled first.
void settle()
{
    // Handling one event can post others, so a single pass may leave work behind. The passes are
    // bounded, and they do not wait for timers that are not yet due.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The window with the open pop-up menu drawn where it stands.
QImage grabWithMenu(QWidget *window, QMenu *menu)
{
    // An open menu is a window of its own, so grabbing the page's window leaves it out and it has
    // to be painted on top.
    QImage image = window->grab().toImage();
    // With no menu the plain picture of the window is returned.
    if (menu) {
        QPainter painter(&image);
        const qreal ratio = image.devicePixelRatio();
        painter.scale(1.0 / ratio, 1.0 / ratio);
        // Goes through screen coordinates because the menu and the window are separate top-level
        // windows. Whatever part of the menu reaches past the window's edge is lost, as the image
        // is only as large as the window.
        const QPoint at = window->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0)));
        painter.drawImage(at * ratio, menu->grab().toImage());
    }
    return image;
}

struct Sample
{
    QString list;
    // May be empty, which gives a list with no to-dos.
    QStringList titles;
    QString color;
};

// Both languages keep the same shape: four lists with 6, 2, 1 and 0 titles and the same colours in
// the same order. pictures() relies on positions: the first list gets the completed to-do, both
// menus and the sharing, and the second is pinned, so at least two are needed.
QList<Sample> samples(bool zh)
{
    if (zh) {
        return {{QStringLiteral("工作"),
                 {"写周报", "整理会议纪要", "预订机票", "回复客户邮件", "更新项目计划", "准备季度复盘"},
                 QStringLiteral("sky")},
                {QStringLiteral("生活"), {"买牛奶", "交水电费"}, QStringLiteral("mint")},
                {QStringLiteral("读书清单"), {"《百年孤独》"}, QStringLiteral("none")},
                {QStringLiteral("健身"), {}, QStringLiteral("peach")}};
    }
    return {{QStringLiteral("Work"),
             {"Write the weekly report", "Tidy the meeting notes", "Book the flight", "Answer the client",
              "Update the plan", "Prepare the quarterly review"},
             QStringLiteral("sky")},
            {QStringLiteral("Home"), {"Buy milk", "Pay the bills"}, QStringLiteral("mint")},
            {QStringLiteral("Reading list"), {"One Hundred Years of Solitude"}, QStringLiteral("none")},
            {QStringLiteral("Fitness"), {}, QStringLiteral("peach")}};
}

} // namespace

class ListsShareScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pictures_data() { addScreenshotLookRows(); }

    void pictures()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        // The row's tag goes into each file name, so the looks do not overwrite one another's
        // pictures.
        const QString suffix = QString::fromLatin1(QTest::currentDataTag());
        const QString menuFolder = test::buildPath(u"/screenshots/lists-menu");
        const QString shareFolder = test::buildPath(u"/screenshots/share");
        // Saving an image does not create missing folders. mkpath() also succeeds when the folder
        // is already there.
        QDir().mkpath(menuFolder);
        QDir().mkpath(shareFolder);

        ListPageFixture f(chinese, {460, 820});
        f.theme.setPalette(AppPalette::forId(scheme), false);
        f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        QList<TodoCategory> lists;
        for (const Sample &sample : samples(chinese)) {
            const TodoCategory list = f.addList(sample.list, QStringLiteral("list_alt"), sample.color);
            lists.append(list);
            for (const QString &title : sample.titles)
                f.add(title, list.id);
        }
        // Protected by a passcode and kept out of the lists collection, so the positions used
        // below count only the samples. No passcode is entered in this test.
        const TodoCategory secret =
            f.addList(chinese ? QStringLiteral("私密日记") : QStringLiteral("Private diary"),
                      QStringLiteral("list_alt"), QStringLiteral("none"), QStringLiteral("1234"));
        f.add(chinese ? QStringLiteral("秘密") : QStringLiteral("Secret"), secret.id);
        // This is the first list's seventh to-do and the only one ticked, which leaves six open.
        Todo done = f.add(chinese ? QStringLiteral("交房租") : QStringLiteral("Pay the rent"), lists.first().id);
        f.todos.toggleCompleted(done);
        f.settings->setPinnedListId(lists[1].id);

        // The home lists.
        HomePageServices services;
        services.listsSection = [](TodoListPage &page) { return makeHomeListsSection(page, {}); };
        auto *home = new TodoListPage(HomePageArgs{.todoController = &f.todos,
                                                   .settingsController = f.settings.get(),
                                                   .localization = &f.scope,
                                                   .clock = &f.clock,
                                                   .services = std::move(services)});
        f.window.navigator->setRootPage(home);
        // A failed QVERIFY in here returns only from the lambda: the row is marked as failed, but
        // the pictures after it are still attempted.
        auto shootHome = [&](const QString &name) {
            settle();
            // Rebuilt by hand so the page takes up the setting just changed. The settle before it
            // handles what the change queued, and the one after it lets the new widgets be laid
            // out.
            home->rebuild();
            settle();
            QVERIFY(f.window.grab().save(menuFolder + u'/' + name + u'-' + suffix + QStringLiteral(".png")));
            VELLORA_VERIFY_NOTHING_CUT(f.window, name + u'-' + suffix);
        };
        shootHome(QStringLiteral("home-lists-list"));
        f.settings->setHomeListsLayoutMode(HomeListsLayoutMode::grid);
        // Three sizes, after the one picture in list layout, make four home pictures for each
        // look.
        for (const auto &[size, name] :
             {std::pair{HomeListsGridSize::small, "small"}, std::pair{HomeListsGridSize::medium, "medium"},
              std::pair{HomeListsGridSize::large, "large"}}) {
            f.settings->setHomeListsGridSize(size);
            shootHome(QStringLiteral("home-lists-grid-") + QString::fromLatin1(name));
        }
        // A list's menu open.
        f.settings->setHomeListsLayoutMode(HomeListsLayoutMode::list);
        settle();
        home->rebuild();
        settle();
        // Looks up the row by list id first and the button inside it second, since the button's
        // name alone does not say which list it belongs to. The lookup follows the last rebuild,
        // which may replace the rows.
        auto *menuButton = home->findChild<QWidget *>(QStringLiteral("list-") + lists.first().id)
                               ->findChild<MenuButton *>(QStringLiteral("home-list-menu"));
        QTest::mouseClick(menuButton, Qt::LeftButton);
        QMenu *menu = nullptr;
        // The menu need not be open the moment the click returns, so this polls while events run.
        // The predicate also stores the menu it found for use below.
        QVERIFY(QTest::qWaitFor([&] { return (menu = openPopupMenu(menuButton)) != nullptr; }));
        settle();
        QVERIFY(grabWithMenu(&f.window, menu)
                    .save(menuFolder + QStringLiteral("/home-list-menu-") + suffix + QStringLiteral(".png")));
        VELLORA_VERIFY_NOTHING_CUT(f.window, QStringLiteral("home-list-menu-") + suffix);
        // An open menu takes mouse input ahead of other widgets, so it is closed before the next
        // button is clicked.
        menu->close();

        // The list page's more menu open.
        f.customize = [&f](TodoListPageArgs &args) {
            ListMoreMenuServices more{.localization = &f.scope};
            // Does nothing when run; the picture needs only the open menu, and no entry is chosen.
            more.editList = [](ActionContext, TodoCategory) -> QCoro::Task<void> { co_return; };
            // Copies the services into the callback, because the local they come from ends with
            // the customize call.
            args.actions.createMoreButton = [more](TodoCategoryDetailPage &page, QWidget *parent) {
                return createListMoreButton(page, parent, more);
            };
        };
        f.open(TodoListPageKind::of(TodoListTarget::category(lists.first().id)));
        auto *more = f.page->findChild<MenuButton *>(QStringLiteral("list-more-button"));
        QTest::mouseClick(more, Qt::LeftButton);
        // The pointer still holds the home menu until the predicate overwrites it, so the test
        // waits on the fresh result, not on the old value.
        QVERIFY(QTest::qWaitFor([&] { return (menu = openPopupMenu(more)) != nullptr; }));
        settle();
        QVERIFY(grabWithMenu(&f.window, menu)
                    .save(menuFolder + QStringLiteral("/list-page-menu-") + suffix + QStringLiteral(".png")));
        VELLORA_VERIFY_NOTHING_CUT(f.window, QStringLiteral("list-page-menu-") + suffix);
        menu->close();
        settle();

        // The share preview sheet and the poster it saves.
        QList<Todo> todos = f.todos.activeTodos({.categoryId = lists.first().id}).toList();
        // Completed to-dos are appended after the open ones, so for the first list the one ticked
        // item comes seventh.
        todos += f.todos.completedInList({.categoryId = lists.first().id}).toList();
        auto *sheet = new TodoSharePreviewSheet({.request = {.kind = QStringLiteral("todo_list"),
                                                             .title = lists.first().name,
                                                             .todos = todos,
                                                             .initialIncludeCompleted = true},
                                                 .chinese = chinese},
                                                nullptr);
        // Started but not awaited, so the test goes on while the sheet is open and can take its
        // picture.
        auto shown = start(showModalBottomSheet(f.page, sheet, {.maxHeightFraction = 0.88}));
        settle();
        // settle() handles only what is already due; this gives timed work, such as an opening
        // animation, real time to run.
        QTest::qWait(300);
        QVERIFY(
            f.window.grab().save(shareFolder + QStringLiteral("/share-preview-") + suffix + QStringLiteral(".png")));
        VELLORA_VERIFY_NOTHING_CUT(f.window, QStringLiteral("share-preview-") + suffix);
        QFile poster(shareFolder + QStringLiteral("/poster-") + suffix + QStringLiteral(".png"));
        QVERIFY(poster.open(QIODevice::WriteOnly));
        // The bytes are already an encoded PNG, so they go to the file as they are.
        poster.write(sheet->capturePngBytes());
        poster.close();

        // A long list: 25 rows and the note.
        QList<Todo> many;
        // Thirty is five more than the 25 rows, enough to bring up the note. These to-dos are
        // never added to the controller; they exist only for this poster.
        for (int i = 1; i <= 30; ++i) {
            Todo t;
            t.id = QString::number(i);
            t.title = (chinese ? QStringLiteral("待办事项 %1") : QStringLiteral("To-do item %1")).arg(i);
            many.append(t);
        }
        const SharePosterData data =
            buildSharePosterData({.title = lists.first().name, .medium = QStringLiteral("todo_list"), .todos = many},
                                 QStringLiteral("https://example.org"), chinese);
        // Drawn straight from the data without a window. It borrows the sheet's font, so the sheet
        // must still exist here.
        QVERIFY(TodoSharePoster::render(data, AppPalette::forId(scheme), sheet->font())
                    .save(shareFolder + QStringLiteral("/poster-long-") + suffix + QStringLiteral(".png")));
    }
};

VELLORA_TEST_MAIN(ListsShareScreenshotsTest)
#include "lists_share_screenshots_test.moc"
