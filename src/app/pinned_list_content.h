#pragma once

#include "core/json.h"
#include "domain/todo/todo_category.h"
#include "domain/todo/todo_snapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace vellora {

class AppLocalizations;
class SettingsController;
class TodoController;

// One row of the pinned-list widget.
struct PinnedWidgetTodoItem
{
    // Trimmed, never empty.
    QString title{};
    bool done = false;

    // {"t": title, "d": done}
    Json toJson() const;

    friend bool operator==(const PinnedWidgetTodoItem &, const PinnedWidgetTodoItem &) = default;
};

class PinnedWidgetContent
{
public:
    static constexpr qsizetype kMaxRows = 6;

    // The open to-dos, then the completed ones, at most six, without blank titles.
    static QList<PinnedWidgetTodoItem> items(const TodoSnapshot &open, const TodoSnapshot &completed);
};

// What the root hands the home-screen widget bridge for the pinned list.
struct PinnedListContent
{
    // None whenever the title is none.
    std::optional<QString> pinnedListId{};
    // None when nothing is pinned, or the pinned list is missing or private.
    std::optional<QString> title{};
    std::optional<qsizetype> doneCount{};
    std::optional<qsizetype> totalCount{};
    QList<PinnedWidgetTodoItem> rows{};
    QString emptyHint{};
    QString openLabel{};
    QString emptyTodos{};
    QString appName{};

    friend bool operator==(const PinnedListContent &, const PinnedListContent &) = default;
};

// The to-dos that are in no private list (neither their primary list nor a further one), in the
// given order; the given snapshot itself when no list is private.
TodoSnapshot withoutPrivateTodos(const TodoSnapshot &todos, const QList<TodoCategory> &categories);

// The content for the pinned list of the settings, in the language of `l10n`.
PinnedListContent buildPinnedListContent(const SettingsController &settings, const TodoController &todos,
                                         const AppLocalizations &l10n);

} // namespace vellora
