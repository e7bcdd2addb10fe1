#pragma once

#include "core/palette.h"
#include "core/typography.h"

#include <QString>

namespace vellora {

// The name and the one-line description a colour scheme's tile shows.
QString colorSchemeName(bool chinese, AppColorSchemeId id);
QString colorSchemeDescription(bool chinese, AppColorSchemeId id);

// The label of a font choice in the drop-down; the custom entry reads the stored family name
// when there is one.
QString fontFamilyLabel(bool chinese, AppFontFamilyId id, const QString &customFamily = {});

// The label of a seed colour in the palette editor ("Background", "Text", …).
QString paletteSlotLabel(bool chinese, AppPaletteSeedSlot slot);
// The slot's name in code ("pageBackground", "ink", "accent", "highlight").
QString paletteSlotName(AppPaletteSeedSlot slot);

// What a screen reader says for a mood avatar: the avatars carry no words on screen.
QString moodAvatarName(bool chinese, const QString &avatarId);

} // namespace vellora
