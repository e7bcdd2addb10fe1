/*
 * Gives the card tests shared sample data, a log of handler calls, and a real window that hosts
 * cards on a fake clock. A test builds a to-do, wraps it with contentOf, adds it to a CardHost
 * with handlers from an ActionRecorder, and then presses parts by key. The handlers append strings
 * to one list in call order, so comparing that list checks what ran, for which to-do and in what
 * order. Changes to a to-do belong before contentOf, or the content needs a new to-do.
 */
#pragma once

#include "features/todos/todo_card.h"
#include "support/fake_timers.h"

#include <QHBoxLayout>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>

namespace vellora::test {

// Lists of the card tests: a coloured one, a plain one, and one whose name is blank.
inline QList<TodoCategory> sampleLists()
{
    return {
        TodoCategory{.id = QStringLiteral("work"),
                     .name = QStringLiteral("工作"),
                     .iconId = QStringLiteral("work"),
                     .backgroundColorId = QStringLiteral("sky")},
        TodoCategory{.id = QStringLiteral("home"), .name = QStringLiteral("家务"), .iconId = QStringLiteral("home")},
        TodoCategory{.id = QStringLiteral("blank"), .name = QStringLiteral("  ")},
    };
}

// The fixed default time is where expected texts such as "3/4 09:05" come from, so changing it
// breaks them.
inline Todo sampleTodo(const QString &id = QStringLiteral("t1"),
                       const DateTime &updatedAt = DateTime::local(2026, 3, 4, 9, 5))
{
    return Todo{.id = id,
                .title = QStringLiteral("写周报"),
                .categoryId = QStringLiteral("work"),
                .createdAt = updatedAt.addSeconds(-3600),
                .updatedAt = updatedAt};
}

// Ids run from s1 and titles repeat after three. Just the first subtask is done, so three of them
// read as 1/3; a count of 0 gives an empty list.
inline QList<TodoSubtask> sampleSubtasks(int count)
{
    const QStringList titles{QStringLiteral("准备数据"), QStringLiteral("画图表"), QStringLiteral("发给组长")};
    QList<TodoSubtask> subtasks;
    for (int i = 0; i < count; ++i)
        subtasks.append({QStringLiteral("s%1").arg(i + 1), titles[i % titles.size()], i == 0});
    return subtasks;
}

// Records every handler call as "name:todo id[:argument]".
struct ActionRecorder
{
    QStringList calls;

    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &call : calls)
            n += call.startsWith(prefix) ? 1 : 0;
        return n;
    }

    // The handler keeps a pointer to this recorder, so the recorder must stay where it is for as
    // long as the handler can run.
    TodoCardActions::Handler record(const QString &name)
    {
        return [this, name](const Todo &todo) { calls.append(name + u':' + todo.id); };
    }

    // Every handler (the optional Nimbo ones only when named).
    TodoCardActions actions(const QStringList &nimbo = {})
    {
        // The menu goes by which handlers are set, so a Nimbo handler that was not named stays
        // empty instead of becoming one that does nothing.
        TodoCardActions a;
        a.edit = record(QStringLiteral("edit"));
        a.toggleComplete = record(QStringLiteral("toggle"));
        a.toggleSubtask = [this](const Todo &todo, const QString &subtask) {
            calls.append(QStringLiteral("subtask:") + todo.id + u':' + subtask);
        };
        a.moveToPersonal = record(QStringLiteral("personal"));
        a.moveToNimbo = record(QStringLiteral("nimbo"));
        a.moveToCategory = [this](const Todo &todo, const QString &list) {
            calls.append(QStringLiteral("move:") + todo.id + u':' + list);
        };
        a.queueExecution = record(QStringLiteral("queue"));
        a.addToTemplates = record(QStringLiteral("templates"));
        a.deleteTodo = record(QStringLiteral("delete"));
        a.dismissNewBadge = record(QStringLiteral("dismiss"));
        a.viewReport = record(QStringLiteral("report"));
        a.openWorkerTag = record(QStringLiteral("tag"));
        if (nimbo.contains(u"resume"))
            a.nimboResume = record(QStringLiteral("resume"));
        if (nimbo.contains(u"requeue"))
            a.nimboRequeue = record(QStringLiteral("requeue"));
        if (nimbo.contains(u"steer"))
            a.nimboSteer = record(QStringLiteral("steer"));
        if (nimbo.contains(u"interrupt"))
            a.nimboInterrupt = record(QStringLiteral("interrupt"));
        if (nimbo.contains(u"stopQueue"))
            a.nimboStopQueue = record(QStringLiteral("stopQueue"));
        return a;
    }
};

inline TodoCardContent contentOf(const Todo &todo, bool chinese = true)
{
    TodoCardContent content = TodoCardContent::of(todo);
    content.categories = sampleLists();
    content.chinese = chinese;
    return content;
}

// A shown window holding cards in a column, on a fake clock.
struct CardHost
{
    explicit CardHost(int width = 420)
    {
        window.resize(width, 600);
        column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addStretch(1);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
    }

    TodoCard::Environment environment() { return {.clock = clock, .timers = timers, .appearGate = &gate}; }

    TodoCard *add(const TodoCardContent &content, const TodoCardActions &actions)
    {
        auto *card = new TodoCard(environment(), content, actions);
        // The stretch stays the last item, so inserting before it keeps cards in the order they
        // were added. The layout also makes the window the card's parent.
        column->insertWidget(column->count() - 1, card);
        card->show();
        return card;
    }

    // Members are destroyed from the last to the first, so the window and its cards go while the
    // gate, the timers and the clock still exist.
    FakeClock clock;
    FakeTimers timers{clock};
    TodoAppearGate gate{timers};
    QWidget window;
    QVBoxLayout *column;
    bool exposed = false;
};

inline void clickPart(TodoCard *card, const QString &key)
{
    const QRect rect = card->rectForKey(key);
    // A failed check returns from this helper alone: the failure is recorded, but the calling test
    // runs on.
    QVERIFY2(!rect.isEmpty(), qPrintable(key));
    QTest::mouseClick(card, Qt::LeftButton, {}, rect.center());
}

} // namespace vellora::test
