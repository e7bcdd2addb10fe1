#pragma once

#include "app/root_actions.h"
#include "features/settings/settings_page.h"

#include <functional>

namespace vellora {

class VelloraApp;

// The hub's arguments over the running root: its controllers and language, the permission question
// of the reminder service it owns, and the export, import, restore and delete of `actions`.
SettingsPageArgs settingsPageArgs(VelloraApp &root, const RootActions &actions);

// The root's settings seam: pushes the hub over the context's navigator and completes when it
// closes. `root` gives the running root (none before it starts: nothing opens).
std::function<QCoro::Task<void>(ActionContext, const RootActions &)>
settingsPageOpener(std::function<VelloraApp *()> root);

} // namespace vellora
