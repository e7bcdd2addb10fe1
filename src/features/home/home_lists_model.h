#pragma once

#include "application/state/settings_enums.h"
#include "domain/todo/todo_snapshot.h"
#include "ui/popup_menu.h"

#include <QStringList>

#include <optional>
#include <utility>

namespace vellora {

// Columns, card height and preview titles of a grid size; the grid spaces cards 8 apart.
struct HomeListsGridMetrics
{
    static constexpr int kSpacing = 8;

    int columns = 2;
    int rowHeight = 114;
    int previews = 2;
};

HomeListsGridMetrics homeListsGridMetrics(HomeListsGridSize size);
QString homeListsGridSizeLabel(HomeListsGridSize size, bool chinese);

// A drop among the lists as they were shown (`shownIds`, indices in the list convention the
// reorderables report) carried over to the lists as they are now (`currentIds`), which a change
// during the drag may have reordered, grown or shrunk: the moved list goes right after the list it
// was dropped behind (a move down) or right before the one it was dropped in front of (a move up).
// Nothing when the moved list or that neighbour is gone, or the move comes to nothing.
std::optional<std::pair<qsizetype, qsizetype>>
listMoveOnCurrent(const QStringList &shownIds, const QStringList &currentIds, qsizetype oldIndex, qsizetype newIndex);

// Which of a list's menu actions are offered (the pin is left out for a private list).
struct HomeListMenuActions
{
    bool pin = true;
    bool share = true;
    bool print = true;
    bool edit = true;
    bool collapse = true;
    bool remove = true;
};

// Four groups (pin; share and print; edit and collapse; delete), a separator between two
// non-empty ones. Keys "list-pin", "list-share", "list-print", "list-edit", "list-collapse",
// "list-delete".
QList<MenuEntry> categoryListMenuEntries(bool isCollapsed, bool isPinned, bool chinese,
                                         const HomeListMenuActions &actions);

// The first `count` open to-dos' titles, trimmed; blank ones dropped after taking the count.
QStringList gridPreviewTitles(const TodoSnapshot &openTodos, int count);

} // namespace vellora
