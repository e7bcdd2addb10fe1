/*
 * Trims names for display and for storage; sanitize trims before cutting, so leading blanks use up
 * none of maxLength.
 */
#include "domain/nimbo/nimbo_name.h"

#include "core/text.h"

namespace vellora::NimboName {

QString resolve(const QString &customName, const QString &fallback)
{
    QString name = trimText(customName);
    return name.isEmpty() ? fallback : name;
}

QString sanitize(const QString &text)
{
    return cutUtf16(trimText(text), maxLength);
}

} // namespace vellora::NimboName
