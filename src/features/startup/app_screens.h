#pragma once

#include "app/root_actions.h"
#include "domain/todo/todo_list_target.h"

#include <functional>
#include <optional>

namespace vellora {

class Navigator;
class StartupGate;
class VelloraApp;

// The screens the root's actions open, over the running root: the to-do editor, the library page,
// the calendar (with its daily report), the list editor and private-list lock, settings, the account
// page and sign-in; the delete question is a plain yes/no. `root` gives the running root (none
// before it starts).
RootScreens appScreens(Navigator *navigator, std::function<VelloraApp *()> root);

// Opens a list page on the context's navigator: the page of a target (a private list only after its
// passcode), or the title search across all lists for none.
using ListPageOpener = std::function<void(ActionContext, std::optional<TodoListTarget>)>;
ListPageOpener listPageOpener(std::function<VelloraApp *()> root);

// Pushes the Nimbo settings page over the context's navigator with the root's status check, guarded
// delete and release of Worker tasks. `withCheckAndRelease` false (the to-do editor's) leaves out the
// check and the release; the delete is always there.
std::function<void(ActionContext)> nimboSettingsOpener(VelloraApp &root, bool withCheckAndRelease = true);

// The window's first page over the root: the start-up gate with the home page, and the sign-in
// prompt after the tutorial.
StartupGate *makeStartupGate(VelloraApp &root);

} // namespace vellora
