#pragma once

#include <QString>

namespace vellora {

// Text for a button's label that shows as typed: Qt reads an "&" in a button's text as the mark of
// a keyboard shortcut and hides it, so a name or a heading from users or an agent doubles it.
inline QString withoutMnemonic(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace vellora
