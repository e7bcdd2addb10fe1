#pragma once

#include "app/root_actions.h"
#include "domain/todo/todo.h"

#include <functional>

namespace vellora {

class VelloraApp;

// Shows the Nimbo run report sheet of a to-do over the context's window, over the running root: the
// editor's report button, a list card's fox badge and the home card's running task open it.
// `afterFollowUp` (may be empty) runs when a follow-up added subtasks, so an open editor reloads its
// rows.
using NimboReportOpener = std::function<void(ActionContext from, Todo todo, std::function<void()> afterFollowUp)>;
NimboReportOpener nimboReportOpener(VelloraApp &root);

} // namespace vellora
