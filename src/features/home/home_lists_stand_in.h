#pragma once

#include "features/home/todo_list_page.h"

namespace vellora {

// The lists section until the full one lands: the "My Lists" title and one row per list (name and
// done/total; a tap opens it), the Other row for to-dos whose lists are gone, the collapsed lists
// last. Rebuilt whenever the home page rebuilds.
HomeListsSection makeHomeListsStandIn(TodoListPage &home);

} // namespace vellora
