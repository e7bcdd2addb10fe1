#pragma once

#include "app/root_actions.h"

#include <functional>

namespace vellora {

class Navigator;
class StartupGate;
class VelloraApp;

// The screens the root's actions open, as far as they exist: the to-do editor and the library page
// are opened for real. Every seam whose screen is still to come (settings, account, sign-in, list
// editor, private-list lock) shows a short "not available yet" note and answers "cancelled"; the
// delete question is a plain yes/no. `root` gives the running root (none before it starts).
RootScreens appScreens(Navigator *navigator, std::function<VelloraApp *()> root);

// The window's first page over the root: the start-up gate with the home page, and the sign-in
// prompt after the tutorial.
StartupGate *makeStartupGate(VelloraApp &root);

} // namespace vellora
