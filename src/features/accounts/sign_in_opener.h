#pragma once

#include "app/root_actions.h"

#include <functional>

namespace vellora {

class VelloraApp;

// The root's sign-in seam: the sign-in screens over the context's navigator, with the running
// root's settings, language, clock and timers. Does nothing before the root runs.
std::function<QCoro::Task<void>(ActionContext)> signInOpener(std::function<VelloraApp *()> root);

} // namespace vellora
