#pragma once

#include "features/lists/todo_category_detail_page.h"
#include "features/todos/todo_card.h"
#include "lists_fixture.h"
#include "support/fake_timers.h"
#include "ui/keyed_list.h"
#include "ui/snack_bar.h"

#include <QLabel>
#include <QMenu>

#include <functional>

namespace vellora::test {

// A task without a value as one test::start can follow.
inline QCoro::Task<bool> finished(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}

// A list page over real controllers, pushed on the fixture's navigator, with a stand-in editor
// that records what it was asked and answers what the test says.
struct ListPageFixture : ListsFixture
{
    explicit ListPageFixture(bool chinese = true, QSize size = {900, 760})
        : ListsFixture(chinese, size)
    {}

    TodoCategoryDetailPage *open(TodoListPageKind kind, bool embedded = false)
    {
        TodoListPageArgs args;
        args.kind = kind;
        args.todoController = &todos;
        args.settingsController = settings.get();
        args.localization = &scope;
        args.clock = &clock;
        args.timers = &timers;
        args.title = QStringLiteral("List");
        args.embedded = embedded;
        args.actions.openTodoEditor = [this](ActionContext,
                                             TodoEditorRequest request) -> QCoro::Task<std::optional<Todo>> {
            requests.append(request);
            std::optional<Todo> saved = editor ? editor(request) : std::nullopt;
            co_return saved;
        };
        args.actions.addTodosToTemplates = [this](QList<Todo> added) -> QCoro::Task<int> {
            templated += added;
            co_return templatesAnswer;
        };
        if (customize)
            customize(args);
        page = new TodoCategoryDetailPage(std::move(args));
        pushed = start(window.navigator->push<std::monostate>(page));
        QTest::qWait(0);
        return page;
    }

    // A to-do put in through the controller as the editor would.
    Todo add(const QString &title, const QString &list = QStringLiteral("work"), std::optional<QString> group = {})
    {
        const std::optional<Todo> made =
            todos.create(NewTodo{.title = title, .categoryId = list, .categoryIds = {list}, .groupId = group});
        if (!made)
            qFatal("the controller refused %s", qPrintable(title));
        return *made;
    }

    // The page's row widget for a key, once the page followed the last change.
    template<typename T = QWidget>
    T *row(const QString &key) const
    {
        page->refresh();
        return qobject_cast<T *>(page->list()->widgetFor(key));
    }

    // Chooses the entry `key` of the menu open under `anchor`.
    static void choose(QWidget *anchor, const QString &key)
    {
        QMenu *menu = openPopupMenu(anchor);
        if (!menu)
            qFatal("no menu is open");
        for (QAction *action : menu->actions()) {
            if (action->objectName() == key) {
                action->trigger();
                menu->close();
                return;
            }
        }
        qFatal("the menu has no %s", qPrintable(key));
    }

    // The text of the snack bar on the page, or empty.
    QString snackText() const
    {
        Route *route = Route::of(page);
        QFrame *bar = route ? route->snackBars()->currentBar() : nullptr;
        if (!bar)
            return {};
        QStringList texts;
        for (QLabel *label : bar->findChildren<QLabel *>())
            texts.append(label->text());
        return texts.join(u' ');
    }

    FakeTimers timers{clock};
    TodoCategoryDetailPage *page = nullptr;
    std::optional<Started<std::optional<std::monostate>>> pushed;
    QList<TodoEditorRequest> requests;
    std::function<std::optional<Todo>(const TodoEditorRequest &)> editor;
    QList<Todo> templated;
    int templatesAnswer = 1;
    // Adds to the page's arguments before it is made (the more menu's button, ...).
    std::function<void(TodoListPageArgs &)> customize;
};

} // namespace vellora::test
