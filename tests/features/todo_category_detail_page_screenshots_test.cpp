/*
 * Renders the list page in several states and saves each one as a PNG, failing when a picture
 * can't be written or the layout check finds something cut. The data slot supplies the looks, and
 * the test slot runs once for each. Within a run, every block builds its own fixture, fills it,
 * opens one kind of page and only then takes its picture, so no to-dos or search text carry over
 * between blocks.
 */
#include "support/build_paths.h"
#include "support/focus_pictures.h"
#include "support/layout_check.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "todo_category_detail_page_fixture.h"

#include <QDir>
#include <QLineEdit>

using namespace vellora;
using namespace vellora::test;

// Pictures of the list page for review: a grouped list, Today, the search with and without
// results, Recently updated; in both languages, light and night, narrow and wide.
class TodoListPageScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows must supply the scheme, chinese and size columns that pages() fetches.
    void pages_data() { addScreenshotLookRows({{QSize(420, 760), "narrow"}, {QSize(1000, 760), "wide"}}); }

    void pages()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        QFETCH(QSize, size);
        // The row's tag ends each file name, so one look doesn't overwrite another's pictures.
        const QString suffix = QString::fromLatin1(QTest::currentDataTag());
        const QString folder = test::buildPath(u"/screenshots/lists");
        // Saving an image does not create missing folders.
        QDir().mkpath(folder);

        auto shoot = [&](ListPageFixture &f, const QString &name) {
            // Lets pending layout and paint events run before the grab.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            // A failed QVERIFY returns from this lambda only: the layout check for that picture is
            // skipped, but the later pictures are still taken.
            QVERIFY(f.window.grab().save(folder + QStringLiteral("/list-page-") + name + u'-' + suffix
                                         + QStringLiteral(".png")));
            VELLORA_VERIFY_NOTHING_CUT(f.window, QStringLiteral("list-page-") + name + u'-' + suffix);
        };
        auto prepare = [&](ListPageFixture &f) {
            f.theme.setPalette(AppPalette::forId(scheme), false);
            f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
            const TodoCategory work = f.addList(chinese ? QStringLiteral("工作") : QStringLiteral("Work"),
                                                QStringLiteral("work"), QStringLiteral("sky"));
            const QString q1 =
                *f.settings->addTodoGroup(work.id, chinese ? QStringLiteral("本周") : QStringLiteral("This week"));
            const QStringList titles =
                chinese ? QStringList{"写周报", "整理会议纪要", "预订机票", "回复客户邮件", "更新项目计划"}
                        : QStringList{"Write the weekly report", "Tidy the meeting notes", "Book the flight",
                                      "Answer the client", "Update the plan"};
            // Odd positions go into the group: of five titles, 1 and 3 are grouped while 0, 2 and
            // 4 have no group.
            for (int i = 0; i < titles.size(); ++i)
                f.add(titles[i], work.id, i % 2 ? std::optional<QString>(q1) : std::nullopt);
            Todo done = f.add(chinese ? QStringLiteral("交房租") : QStringLiteral("Pay the rent"), work.id);
            f.todos.toggleCompleted(done);
            return work;
        };

        {
            ListPageFixture f(chinese, size);
            const TodoCategory work = prepare(f);
            f.open(TodoListPageKind::of(TodoListTarget::category(work.id)));
            shoot(f, QStringLiteral("grouped"));
            // Runs before the search starts, so the tour walks the plain grouped page.
            saveFocusTour(f.window, QStringLiteral("lists"), QStringLiteral("list-page-grouped-") + suffix);
            f.page->startSearch();
            // "周" occurs in one of the Chinese titles, "the" in all six English ones, and "zzz"
            // below in none.
            f.find<QLineEdit>(QStringLiteral("list-search-field"))
                ->setText(chinese ? QStringLiteral("周") : QStringLiteral("the"));
            shoot(f, QStringLiteral("search-results"));
            f.find<QLineEdit>(QStringLiteral("list-search-field"))->setText(QStringLiteral("zzz"));
            shoot(f, QStringLiteral("search-none"));
        }
        {
            ListPageFixture f(chinese, size);
            prepare(f);
            // The fixture's add() sets no planned date, which leaves this page without to-dos.
            f.open(TodoListPageKind::of(TodoListTarget::today()));
            shoot(f, QStringLiteral("today-empty"));
        }
        {
            ListPageFixture f(chinese, size);
            prepare(f);
            f.open(TodoListPageKind::of(TodoListTarget::recentlyUpdated()));
            shoot(f, QStringLiteral("recently-updated"));
        }
        {
            ListPageFixture f(chinese, size);
            prepare(f);
            f.addList(chinese ? QStringLiteral("私密") : QStringLiteral("Private"), QStringLiteral("list_alt"),
                      QStringLiteral("none"), QStringLiteral("1234"));
            // No query is typed, so the picture shows the page as it first opens.
            f.open(TodoListPageKind::globalSearch());
            shoot(f, QStringLiteral("global-search-hint"));
        }
    }
};

VELLORA_TEST_MAIN(TodoListPageScreenshotsTest)
#include "todo_category_detail_page_screenshots_test.moc"
