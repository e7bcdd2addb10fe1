#pragma once

#include <QString>

namespace vellora {

// The title of the Recently updated list for its window: whole days ("最近 1 天" / "Last 1 days"),
// else whole hours, else minutes (also for a window below one minute). English has no singular.
QString recentlyUpdatedListTitle(bool chinese, qint64 minutes);

} // namespace vellora
