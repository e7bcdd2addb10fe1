#pragma once

#include "core/list_icons.h"

#include <QFont>
#include <QIcon>

namespace vellora {

// The icon font at a pixel size (loaded from the system font folder when fontconfig lacks it).
QFont materialIconFont(int pixelSize);

// A glyph of the icon font as an icon (for menus, buttons that take a QIcon).
QIcon glyphIcon(MaterialIcon icon, int pixelSize, QColor color);

// The glyphs the kit itself draws; screens name their own where they use them.
namespace icons {

inline constexpr MaterialIcon arrowBack{"arrow_back", 0xe5c4};
inline constexpr MaterialIcon check{"check", 0xe5ca};
inline constexpr MaterialIcon chevronRight{"chevron_right", 0xe5cc};
inline constexpr MaterialIcon close{"close", 0xe5cd};
inline constexpr MaterialIcon expandLess{"expand_less", 0xe5ce};
inline constexpr MaterialIcon expandMore{"expand_more", 0xe5cf};
inline constexpr MaterialIcon helpOutline{"help_outline", 0xe8fd};
inline constexpr MaterialIcon moreHoriz{"more_horiz", 0xe5d3};
inline constexpr MaterialIcon moreVert{"more_vert", 0xe5d4};

} // namespace icons

} // namespace vellora
