#pragma once

#include "application/state/todo_controller.h"
#include "support/fake_clock.h"

#include <QObject>

#include <memory>

namespace vellora::test {

// A controller on a fake clock that counts its notifications.
struct TodoControllerFixture
{
    FakeClock clock;
    TodoController controller{clock};
    int notifications = 0;
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

    TodoControllerFixture()
    {
        QObject::connect(&controller, &TodoController::changed, context.get(), [this] { ++notifications; });
    }

    // A to-do made and last changed at `at` (the clock's time when not given).
    Todo todo(const QString &id, std::optional<DateTime> at = std::nullopt) const
    {
        const DateTime when = at.value_or(clock.now());
        return Todo{.id = id, .title = id, .createdAt = when, .updatedAt = when};
    }

    // Loads the to-dos and forgets what loading did (notification, drains).
    void load(const QList<Todo> &todos)
    {
        controller.restore(todos);
        notifications = 0;
    }

    Todo stored(const QString &id) const
    {
        const std::optional<Todo> found = controller.todoById(id);
        if (!found)
            qFatal("no to-do %s", qPrintable(id));
        return *found;
    }

    template<typename Todos>
    static QStringList ids(const Todos &todos)
    {
        QStringList result;
        for (const Todo &todo : todos)
            result.append(todo.id);
        return result;
    }
};

} // namespace vellora::test
