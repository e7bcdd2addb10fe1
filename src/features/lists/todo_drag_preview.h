#pragma once

#include "domain/todo/todo.h"
#include "domain/todo/todo_snapshot.h"

#include <QList>
#include <QString>

#include <optional>

// The rules of dragging to-dos on the list page, apart from drawing: the rows' heights, the
// importance a dragged card previews from where it is held, and where a grouped drop lands.
namespace vellora {

// A card's height in the list: 72, or 60 + 28 per subtask row when subtasks show expanded.
int todoCardExtent(const Todo &todo, bool expandSubtasks);
// Header rows: 36 in the home page's pane, else 48.
int groupHeaderExtent(bool embedded);

// The copy of a to-do a drag shows for a previewed importance: 0 to 5 sets the shade; below 0
// drops a shade but keeps a named or custom colour (the drop recolours by the same rule).
Todo todoWithPreviewImportance(const Todo &todo, int importance);

// The flat view: the importance the dragged to-do at `index` would take with its proxy's centre
// at `position` (the centre's y in the view plus the scroll offset), every row taken as
// `rowExtent` high. None when it is the only to-do.
std::optional<int> flatPreviewImportance(const TodoSnapshot &todos, qsizetype index, double position,
                                         double rowExtent = 72);

// One row of the grouped view's reorderable section: a group's header, or one of its to-dos.
struct GroupDragRow
{
    QString groupId{};
    // None for a header row.
    TodoSnapshot::Item todo{};

    bool isHeader() const { return !todo; }
};

// Where a grouped move lands: the group (the nearest header above the moved row, the default group
// when there is none) and that group's to-dos in their new order, the moved one among them.
struct GroupedDrop
{
    Todo moved{};
    QString groupId{};
    TodoSnapshot ordered{};
};

// A drop of the grouped view reported as (old, new) in the list convention; none when it is
// ignored (a header, an index out of range, a group left without to-dos).
std::optional<GroupedDrop> groupedDrop(const QList<GroupDragRow> &rows, qsizetype oldIndex, qsizetype newIndex);

// The grouped view's preview: as flatPreviewImportance, with headers taken as 48 and to-do rows as
// 72 high.
std::optional<int> groupedPreviewImportance(const QList<GroupDragRow> &rows, qsizetype index, double position);

} // namespace vellora
