/*
 * Trims text before cutting it, so that surrounding blanks do not use up the limit.
 */
#include "domain/todo/todo_limits.h"

#include "core/text.h"

namespace vellora {

QString TodoLimits::nimboSummary(const QString &text)
{
    return cutUtf16(trimText(text), kNimboSummary);
}

QString TodoLimits::nimboReport(const QString &text)
{
    return cutUtf16(trimText(text), kNimboReport);
}

} // namespace vellora
