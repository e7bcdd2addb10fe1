/*
 * Builds a print page from a list's to-dos and passes it to the injected print function, reporting
 * an empty list or a print failure in a snack bar. It runs as one coroutine, so the widget it was
 * started from may be gone by the time printing ends.
 */
#include "features/lists/todo_list_printing.h"

#include "core/text.h"
#include "domain/todo/todo_print_html.h"
#include "l10n/engine_texts.h"
#include "platform/print/system_print.h"
#include "ui/snack_bar.h"

#include <QPointer>
#include <QWidget>

namespace vellora {

QCoro::Task<void> printTodoList(QWidget *from, PrintHtml print, std::optional<QList<TodoListGroup>> groups,
                                QString title, QList<Todo> todos, bool chinese)
{
    // Turns null if the widget is destroyed during the await below; the message is then dropped.
    QPointer<QWidget> guard(from);
    // The headings carry the names the screen shows.
    if (groups) {
        groups = TodoListGroup::ensureDefaults(*groups);
        for (TodoListGroup &group : *groups)
            group.name = group.displayName(chinese);
    }
    const TodoPrintPage page = buildTodoListPrintHtml(groups, title, todos, chinese);
    // Tested before the print function, so an empty list is reported even when no printing is
    // available.
    if (page.rowCount == 0) {
        if (guard)
            showSnackBar(guard, zhEn(chinese, u"没有未完成的待办可打印", u"No unfinished todos to print"));
        co_return;
    }
    if (!print)
        co_return;
    std::optional<QString> failure;
    try {
        QCoro::Task<void> printing = print(page.html, title);
        co_await std::move(printing);
    } catch (const SystemPrintException &error) {
        failure = error.message();
    }
    // The host's message is in the app's language already; the fallbacks are stored sentences.
    if (failure && guard)
        showSnackBar(guard, engineTextForScreen(*failure, chinese));
}

} // namespace vellora
