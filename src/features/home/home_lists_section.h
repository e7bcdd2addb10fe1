#pragma once

#include "app/root_services.h"
#include "features/home/todo_list_page.h"
#include "features/lists/todo_list_printing.h"
#include "features/share/todo_share_preview.h"

namespace vellora {

// What the lists section calls beyond the home page's own services.
struct HomeListsSectionServices
{
    ShowTodoSharePreview sharePreview{};
    PrintHtml print{};
    // Where the pinned list shows on this desktop, for the pin guide; none: nowhere.
    std::function<PinnedListPlace()> pinnedListPlace{};
};

// The "My Lists" section: the header (title, grid size, list / grid layout), the lists as rows or
// as cards of the stored grid size, New List, the Other row while some to-do lost all its lists,
// and the folded-away lists under "Collapsed". Every list has its menu (pin, share, print, edit,
// collapse, delete). Rebuilt when what it shows changed, after each home page rebuild (held back
// while a list is being dragged). The active lists' rows and cards reorder by a held drag or
// Ctrl+Shift+Up/Down, through the root's reorderCategories (list convention).
HomeListsSection makeHomeListsSection(TodoListPage &home, HomeListsSectionServices services);

} // namespace vellora
