#pragma once

#include "core/date_time.h"

#include <QString>

namespace vellora {

// The one source of new ids: the current time in microseconds, but never the same value twice in
// a process (a burst within one microsecond, or a clock set back, still gets increasing values).
class IdSource
{
public:
    static qint64 nextMicroseconds(const Clock &clock);
    // The value as decimal text (a to-do's id), optionally behind a kind prefix ("tpl_").
    static QString nextId(const Clock &clock, QStringView prefix = {});
};

} // namespace vellora
