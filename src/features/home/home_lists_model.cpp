/*
 * Holds the rules of the home lists that need no widget: grid measures and labels, the carrying
 * over of a drop to a changed list order, the menu's entries and the preview titles. The functions
 * keep no state and work only from their arguments, so tiles and section can call them in any
 * order.
 */
#include "features/home/home_lists_model.h"

#include "core/text.h"

namespace vellora {

HomeListsGridMetrics homeListsGridMetrics(HomeListsGridSize size)
{
    switch (size) {
    case HomeListsGridSize::small:
        return {.columns = 3, .rowHeight = 78, .previews = 0};
    case HomeListsGridSize::medium:
        return {.columns = 2, .rowHeight = 114, .previews = 2};
    case HomeListsGridSize::large:
        return {.columns = 2, .rowHeight = 168, .previews = 5};
    }
    return {};
}

QString homeListsGridSizeLabel(HomeListsGridSize size, bool chinese)
{
    switch (size) {
    case HomeListsGridSize::small:
        return zhEn(chinese, u"小", u"Small");
    case HomeListsGridSize::medium:
        return zhEn(chinese, u"中", u"Medium");
    case HomeListsGridSize::large:
        return zhEn(chinese, u"大", u"Large");
    }
    return {};
}

std::optional<std::pair<qsizetype, qsizetype>>
listMoveOnCurrent(const QStringList &shownIds, const QStringList &currentIds, qsizetype oldIndex, qsizetype newIndex)
{
    // newIndex is a gap between lists, so it may equal the size. Such a drop always counts as a
    // move down, as oldIndex is smaller, and the lookup below stays in range.
    if (oldIndex < 0 || oldIndex >= shownIds.size() || newIndex < 0 || newIndex > shownIds.size())
        return std::nullopt;
    if (shownIds == currentIds)
        return std::pair{oldIndex, newIndex};
    const qsizetype from = currentIds.indexOf(shownIds[oldIndex]);
    if (from < 0)
        return std::nullopt;
    // The neighbour the user saw at the drop: the one above for a move down, below for a move up.
    const bool down = newIndex > oldIndex;
    // Shown A B C D, A dropped at gap 3, behind C. If the lists are now A B X C D, C is at 3 and
    // the result is {0, 4}, still right behind C.
    const qsizetype anchor = currentIds.indexOf(shownIds.value(down ? newIndex - 1 : newIndex));
    if (anchor < 0)
        return std::nullopt;
    const qsizetype to = down ? anchor + 1 : anchor;
    // The gaps just before and just after a list both leave it in place. This also catches a drop
    // on its own spot, where the anchor is the moved list itself.
    if (to == from || to == from + 1)
        return std::nullopt;
    return std::pair{from, to};
}

QList<MenuEntry> categoryListMenuEntries(bool isCollapsed, bool isPinned, bool chinese,
                                         const HomeListMenuActions &actions)
{
    // Entries are gathered by group first, so that a separator appears only between groups that
    // have some: with pin and remove alone the result is pin, separator, delete.
    QList<QList<MenuEntry>> groups(4);
    if (actions.pin) {
        groups[0] << MenuEntry{.key = QStringLiteral("list-pin"),
                               .text = isPinned ? zhEn(chinese, u"取消钉到小组件", u"Unpin from widget")
                                                : zhEn(chinese, u"钉到小组件", u"Pin to widget")};
    }
    if (actions.share)
        groups[1] << MenuEntry{.key = QStringLiteral("list-share"),
                               .text = zhEn(chinese, u"分享清单图片", u"Share List Image")};
    if (actions.print)
        groups[1] << MenuEntry{.key = QStringLiteral("list-print"),
                               .text = zhEn(chinese, u"发送到打印机", u"Send to Printer")};
    if (actions.edit)
        groups[2] << MenuEntry{.key = QStringLiteral("list-edit"), .text = zhEn(chinese, u"编辑清单", u"Edit List")};
    if (actions.collapse) {
        groups[2] << MenuEntry{.key = QStringLiteral("list-collapse"),
                               .text = isCollapsed ? zhEn(chinese, u"取消折叠", u"Uncollapse")
                                                   : zhEn(chinese, u"折叠清单", u"Collapse List")};
    }
    if (actions.remove)
        groups[3] << MenuEntry{.key = QStringLiteral("list-delete"),
                               .text = zhEn(chinese, u"删除清单", u"Delete List")};
    QList<MenuEntry> entries;
    for (const QList<MenuEntry> &group : groups) {
        if (group.isEmpty())
            continue;
        if (!entries.isEmpty())
            entries.append(MenuEntry::separator());
        entries += group;
    }
    return entries;
}

QStringList gridPreviewTitles(const TodoSnapshot &openTodos, int count)
{
    QStringList titles;
    int taken = 0;
    for (const Todo &todo : openTodos) {
        // Blank titles use up the count too: with a count of 2, the titles "", "A", "B" give only
        // "A".
        if (taken++ >= count)
            break;
        const QString title = trimText(todo.title);
        if (!title.isEmpty())
            titles.append(title);
    }
    return titles;
}

} // namespace vellora
