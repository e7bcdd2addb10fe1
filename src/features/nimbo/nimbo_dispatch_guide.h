#pragma once

#include <QString>

namespace vellora {

class DialogFrame;

// The first-dispatch guide ("nimbo-dispatch-guide"): three steps and where progress shows, in a
// dialog that scrolls its entries when the window is too low for them.
DialogFrame *nimboDispatchGuide(bool chinese, const QString &name);

} // namespace vellora
