#pragma once

#include "application/state/settings_enums.h"
#include "domain/todo/todo_snapshot.h"
#include "ui/popup_menu.h"

#include <QStringList>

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

// The grid reports where the moved card ends; the catalogue takes the list convention, where a
// move down is counted before the moved list is taken out: (old, new + 1) when moving down.
std::pair<qsizetype, qsizetype> gridDropToListMove(qsizetype oldIndex, qsizetype newIndex);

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
