#pragma once

#include "app/root_actions.h"

#include <functional>

namespace vellora {

class VelloraApp;

// The root's account seam: pushes the account page over the context's navigator, with the running
// root's settings, language, clock and timers; completes when the page is closed.
std::function<QCoro::Task<void>(ActionContext)> accountPageOpener(std::function<VelloraApp *()> root);

} // namespace vellora
