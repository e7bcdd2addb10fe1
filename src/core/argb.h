#pragma once

#include <QtGlobal>

namespace vellora {

// A colour as one 32-bit value, 0xAARRGGBB: the layout of QRgb, so a screen hands it to
// QColor::fromRgba as it is. The layers below the screens keep colours in this form and never
// need QtGui.
using Argb = quint32;

namespace argb {

constexpr int alpha(Argb color)
{
    return static_cast<int>(color >> 24);
}
constexpr int red(Argb color)
{
    return static_cast<int>((color >> 16) & 0xFF);
}
constexpr int green(Argb color)
{
    return static_cast<int>((color >> 8) & 0xFF);
}
constexpr int blue(Argb color)
{
    return static_cast<int>(color & 0xFF);
}
// Each channel keeps its low eight bits.
constexpr Argb fromChannels(int red, int green, int blue, int alpha = 255)
{
    return (static_cast<Argb>(alpha & 0xFF) << 24) | (static_cast<Argb>(red & 0xFF) << 16)
           | (static_cast<Argb>(green & 0xFF) << 8) | static_cast<Argb>(blue & 0xFF);
}

} // namespace argb
} // namespace vellora
