#pragma once

#include "core/argb.h"

#include <QColor>

namespace vellora {

// A palette colour for QPainter, its alpha scaled by `opacity`.
inline QColor paintColor(Argb color, double opacity = 1)
{
    QColor c = QColor::fromRgba(color);
    c.setAlphaF(c.alphaF() * static_cast<float>(opacity));
    return c;
}

} // namespace vellora
