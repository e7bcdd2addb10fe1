#pragma once

#include "app/root_actions.h"

#include <functional>

namespace vellora {

class VelloraApp;

// Pushes the inbox over the root's mailbox from the page that holds the context.
std::function<void(ActionContext)> mailboxPageOpener(VelloraApp &root);

} // namespace vellora
