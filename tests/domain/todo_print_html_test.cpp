#include "domain/todo/todo_print_html.h"
#include "support/test_main.h"

using namespace vellora;

namespace {

Todo todo(const QString &title, std::optional<QString> group = {}, TodoStatus status = TodoStatus::pending)
{
    Todo t;
    t.id = title;
    t.title = title;
    t.groupId = std::move(group);
    t.status = status;
    return t;
}

// The body's rows, one per line, between the heading and the closing tag.
QStringList rowsOf(const QString &html)
{
    // Both cuts rely on user text being escaped: a title cannot bring in a closing tag of its own
    // and move the cut.
    const QString body = html.section(QStringLiteral("</h1>\n"), 1).section(QStringLiteral("\n</body>"), 0, 0);
    // Splitting an empty string gives a list with one empty entry, so a page without rows is
    // answered with an empty list instead.
    return body.isEmpty() ? QStringList{} : body.split(u'\n');
}

QString item(const QString &text)
{
    // The text goes in as given, so callers pass it already trimmed and escaped, the way the page
    // should show it.
    return QStringLiteral("<div class=\"item\"><span class=\"check\"></span><span>%1</span></div>").arg(text);
}

QString sub(const QString &text)
{
    return QStringLiteral("<div class=\"item sub\"><span class=\"check\"></span><span>%1</span></div>").arg(text);
}

QString heading(const QString &text)
{
    return QStringLiteral("<div class=\"group\">%1</div>").arg(text);
}

} // namespace

class TodoPrintHtmlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escapesOnlyTheFourCharacters()
    {
        // The ampersands produced for the angle brackets must not be escaped again. The apostrophe
        // stays as it is.
        QCOMPARE(escapeHtml(QStringLiteral("<b>Tom & \"Jerry\"</b> it's")),
                 QStringLiteral("&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt; it's"));
        // Text that already looks like an entity is still plain user text: its ampersand is
        // escaped, so the reader sees the same four characters that were typed.
        QCOMPARE(escapeHtml(QStringLiteral("&lt;")), QStringLiteral("&amp;lt;"));
    }

    void userTextPrintsLiterally()
    {
        Todo t = todo(QStringLiteral("  <b>bold</b> & co  "));
        t.subtasks = {TodoSubtask{.id = QStringLiteral("s"), .title = QStringLiteral("<i>x</i>")}};
        // Without a group list, the rows come out with no headings.
        const TodoPrintPage page =
            buildTodoListPrintHtml(std::nullopt, QStringLiteral(" <b>Work</b> & \"Home\" "), {t}, true);
        QVERIFY(page.html.contains(QStringLiteral("<title>&lt;b&gt;Work&lt;/b&gt; &amp; &quot;Home&quot;</title>")));
        QVERIFY(page.html.contains(QStringLiteral("<h1>&lt;b&gt;Work&lt;/b&gt; &amp; &quot;Home&quot;</h1>")));
        QCOMPARE(rowsOf(page.html), (QStringList{item(QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp; co")),
                                                 sub(QStringLiteral("&lt;i&gt;x&lt;/i&gt;"))}));
        QCOMPARE(page.rowCount, 2);
        QVERIFY(!page.html.contains(QStringLiteral("<b>")));
    }

    // A blank title gives the list's name in the app's language, and the page says its language.
    void documentFrame_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh") << true << QStringLiteral("zh-Hans") << QStringLiteral("清单");
        QTest::newRow("en") << false << QStringLiteral("en") << QStringLiteral("List");
    }

    void documentFrame()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, lang);
        QFETCH(QString, title);
        const TodoPrintPage page =
            buildTodoListPrintHtml(std::nullopt, QStringLiteral("   "), {todo(QStringLiteral("a"))}, chinese);
        // The start of the page is compared character by character, line breaks included, down to
        // the first style rule. The two-argument arg fills both markers in one pass.
        QVERIFY(page.html.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n"
                                                    "<meta charset=\"utf-8\">\n<title>%2</title>\n<style>\n  body {\n")
                                         .arg(lang, title)));
        QVERIFY(page.html.endsWith(QStringLiteral("<body>\n<h1>%1</h1>\n").arg(title) + item(QStringLiteral("a"))
                                   + QStringLiteral("\n</body>\n</html>\n")));
        QVERIFY(page.html.contains(QStringLiteral("  .item.sub {\n    padding-left: 28pt;\n  }\n")));
        // A title that is not blank is the title in either language.
        QVERIFY(buildTodoListPrintHtml(std::nullopt, QStringLiteral(" Work "), {todo(QStringLiteral("a"))}, chinese)
                    .html.contains(QStringLiteral("<h1>Work</h1>")));
    }

    void keepsOnlyOpenTitledTodosAndSubtasks()
    {
        Todo deleted = todo(QStringLiteral("deleted"));
        deleted.deletedAt = DateTime::fromMillisecondsSinceEpoch(1);
        Todo parent = todo(QStringLiteral("parent"), std::nullopt, TodoStatus::inProgress);
        parent.subtasks = {TodoSubtask{.id = QStringLiteral("1"), .title = QStringLiteral(" open ")},
                           TodoSubtask{.id = QStringLiteral("2"), .title = QStringLiteral("done"), .completed = true},
                           TodoSubtask{.id = QStringLiteral("3"), .title = QStringLiteral("  ")}};
        Todo blank = todo(QStringLiteral("  "));
        // The subtask has a title and is open, but it goes away with its blank parent rather than
        // being printed on its own.
        blank.subtasks = {TodoSubtask{.id = QStringLiteral("4"), .title = QStringLiteral("orphaned step")}};
        const QList<Todo> todos{todo(QStringLiteral("done"), std::nullopt, TodoStatus::completed),
                                todo(QStringLiteral("archived"), std::nullopt, TodoStatus::archived), deleted, blank,
                                parent};
        const TodoPrintPage page = buildTodoListPrintHtml(std::nullopt, QStringLiteral("L"), todos, true);
        QCOMPARE(rowsOf(page.html), (QStringList{item(QStringLiteral("parent")), sub(QStringLiteral("open"))}));
        QCOMPARE(page.rowCount, 2);

        const TodoPrintPage none = buildTodoListPrintHtml(std::nullopt, QStringLiteral("L"), todos.mid(0, 4), true);
        QCOMPARE(none.rowCount, 0);
        QCOMPARE(rowsOf(none.html), QStringList{});
    }

    void groupsByActiveGroupsWithDefaultFallback()
    {
        // Neither built-in group is listed, so the default heading looked for below has to be
        // added while the page is built.
        const QList<TodoListGroup> groups{
            TodoListGroup{.id = QStringLiteral("g_week"), .name = QStringLiteral(" This <week> "), .sortOrder = 0},
            TodoListGroup{.id = QStringLiteral("g_empty"), .name = QStringLiteral("Empty"), .sortOrder = 1}};
        const QList<Todo> todos{todo(QStringLiteral("loose")), todo(QStringLiteral("weekly"), QStringLiteral("g_week")),
                                todo(QStringLiteral("gone group"), QStringLiteral("g_deleted")),
                                todo(QStringLiteral("in completed group"), QStringLiteral("group_completed"))};
        const TodoPrintPage page = buildTodoListPrintHtml(groups, QStringLiteral("L"), todos, true);
        // ensureDefaults puts the default group first (sort order 0 ties keep it ahead).
        const QStringList rows = rowsOf(page.html);
        QVERIFY(rows.contains(heading(QStringLiteral("This &lt;week&gt;"))));
        QVERIFY(!rows.contains(heading(QStringLiteral("Empty"))));
        const qsizetype defaultAt = rows.indexOf(heading(QStringLiteral("默认分组")));
        // Has to hold before the next check: with -1 the slice would start at row 0 and compare
        // unrelated rows.
        QVERIFY(defaultAt >= 0);
        QCOMPARE(rows.mid(defaultAt + 1, 3),
                 (QStringList{item(QStringLiteral("loose")), item(QStringLiteral("gone group")),
                              item(QStringLiteral("in completed group"))}));
        QCOMPARE(page.rowCount, 4);

        // A list whose groups are none but the built-in ones still prints the default heading.
        const TodoPrintPage plain =
            buildTodoListPrintHtml(QList<TodoListGroup>{}, QStringLiteral("L"), {todo(QStringLiteral("a"))}, true);
        // An empty group list is not the same as none: std::nullopt prints bare rows, while an
        // empty list still groups them.
        QCOMPARE(rowsOf(plain.html), (QStringList{heading(QStringLiteral("默认分组")), item(QStringLiteral("a"))}));
    }
};

VELLORA_TEST_MAIN_CORE(TodoPrintHtmlTest)
#include "todo_print_html_test.moc"
