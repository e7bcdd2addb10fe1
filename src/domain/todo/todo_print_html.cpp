/*
 * Builds the HTML text of a printable checklist and counts its rows. To-dos are filtered once,
 * then appended either flat or group by group, and the joined rows are set into a page that
 * carries its own style sheet. Titles and group names go through escapeHtml before they enter the
 * markup.
 */
#include "domain/todo/todo_print_html.h"

#include "core/text.h"

#include <QStringList>

namespace vellora {

namespace {

// The page-break rules keep a heading from standing alone at the foot of a page and a row from
// being split across two. The first-of-type rule matches the first div of the body, which is the
// first heading on a grouped page, since the h1 is another element type.
const QString s_styleSheet = QStringLiteral(
    "  body {\n"
    "    font-family: -apple-system, \"PingFang SC\", \"Hiragino Sans GB\", \"Noto Sans SC\", sans-serif;\n"
    "    font-size: 14pt;\n"
    "    color: #222;\n"
    "    margin: 24pt;\n"
    "  }\n"
    "  h1 {\n"
    "    font-size: 18pt;\n"
    "    font-weight: 600;\n"
    "    margin: 0 0 16pt;\n"
    "  }\n"
    "  .group {\n"
    "    font-size: 13pt;\n"
    "    font-weight: 600;\n"
    "    margin: 14pt 0 4pt;\n"
    "    page-break-after: avoid;\n"
    "  }\n"
    "  .group:first-of-type {\n"
    "    margin-top: 0;\n"
    "  }\n"
    "  .item {\n"
    "    display: flex;\n"
    "    align-items: flex-start;\n"
    "    margin: 6pt 0;\n"
    "    page-break-inside: avoid;\n"
    "    line-height: 1.45;\n"
    "  }\n"
    "  .item.sub {\n"
    "    padding-left: 28pt;\n"
    "  }\n"
    "  .check {\n"
    "    width: 11pt;\n"
    "    height: 11pt;\n"
    "    border: 1.4pt solid #222;\n"
    "    margin: 3pt 8pt 0 0;\n"
    "    flex-shrink: 0;\n"
    "    box-sizing: border-box;\n"
    "  }\n");

// A to-do rejected here takes its open subtasks with it, because appendRows is then not called for
// it.
bool printable(const Todo &todo)
{
    return !todo.deletedAt && todo.status != TodoStatus::completed && todo.status != TodoStatus::archived
           && !trimText(todo.title).isEmpty();
}

// The count is kept apart from the size of rows because headings go into rows too. A to-do with
// three titled subtasks, one of them completed, adds 3 to both; its group heading adds only to
// rows.
void appendRows(QStringList &rows, int &count, const Todo &todo)
{
    rows.append(QStringLiteral("<div class=\"item\"><span class=\"check\"></span><span>%1</span></div>")
                    .arg(escapeHtml(trimText(todo.title))));
    ++count;
    for (const TodoSubtask &subtask : todo.subtasks) {
        const QString title = trimText(subtask.title);
        if (subtask.completed || title.isEmpty())
            continue;
        rows.append(QStringLiteral("<div class=\"item sub\"><span class=\"check\"></span><span>%1</span></div>")
                        .arg(escapeHtml(title)));
        ++count;
    }
}

} // namespace

QString escapeHtml(const QString &text)
{
    QString out = text;
    // Must come first: replaced last, it would also hit the entities made below and turn "&lt;"
    // into "&amp;lt;".
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    return out;
}

TodoPrintPage buildTodoListPrintHtml(const std::optional<QList<TodoListGroup>> &groups, const QString &title,
                                     const QList<Todo> &todos, bool chinese)
{
    // Pointers into the caller's list, which must stay unchanged while this function runs; they
    // spare copying each to-do.
    QList<const Todo *> kept;
    for (const Todo &todo : todos) {
        if (printable(todo))
            kept.append(&todo);
    }
    QStringList rows;
    int count = 0;
    if (!groups) {
        for (const Todo *todo : kept)
            appendRows(rows, count, *todo);
    } else {
        // ensureDefaults makes the ids unique and puts the default group in the list, so each kept
        // to-do resolves to exactly one group and prints once. An open to-do filed under the
        // completed group appears under the default one.
        const QList<TodoListGroup> active = activeGroups(TodoListGroup::ensureDefaults(*groups));
        for (const TodoListGroup &group : active) {
            bool headed = false;
            for (const Todo *todo : kept) {
                if (resolveActiveGroupId(active, todo->groupId) != group.id)
                    continue;
                // The heading waits for the first matching to-do, so a group with nothing to print
                // leaves no empty heading.
                if (!headed) {
                    rows.append(QStringLiteral("<div class=\"group\">%1</div>").arg(escapeHtml(trimText(group.name))));
                    headed = true;
                }
                appendRows(rows, count, *todo);
            }
        }
    }
    QString pageTitle = trimText(title);
    if (pageTitle.isEmpty())
        pageTitle = zhEn(chinese, u"清单", u"List");
    const QString escapedTitle = escapeHtml(pageTitle);
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n")
                .arg(chinese ? QStringLiteral("zh-Hans") : QStringLiteral("en"));
    html += QStringLiteral("<title>%1</title>\n").arg(escapedTitle);
    html += QStringLiteral("<style>\n") + s_styleSheet + QStringLiteral("</style>\n</head>\n<body>\n");
    html += QStringLiteral("<h1>%1</h1>\n").arg(escapedTitle);
    html += rows.join(u'\n');
    html += QStringLiteral("\n</body>\n</html>\n");
    return {html, count};
}

} // namespace vellora
