#pragma once

#include "core/date_time.h"

#include <QList>
#include <QString>

#include <optional>

namespace vellora {

// A glyph of the Material Design icon font. `name` is the Material icon the design asks for
// ("list_alt_outlined"); the installed font has the filled style only, so the glyph is that
// icon's own, or its outline form where the font carries one.
struct MaterialIcon
{
    static constexpr auto fontFamily = "Material Icons";

    const char *name;
    char16_t codepoint;

    QString glyph() const { return QString(QChar(codepoint)); }
    friend bool operator==(const MaterialIcon &a, const MaterialIcon &b) { return a.codepoint == b.codepoint; }
};

// A list's icon: the stored id and its glyph.
struct TodoListIcon
{
    QString id;
    MaterialIcon icon;
};

class TodoListIcons
{
public:
    static constexpr auto defaultId = "list_alt";
    // The list editor shows this many first and the rest on demand.
    static constexpr int primaryCount = 13;

    // The 40 icons in display order.
    static const QList<TodoListIcon> &all();
    static bool isKnown(const std::optional<QString> &id);
    // `id` when known, else "list_alt". Lists are stored and shown with normalised ids.
    static QString normalize(const std::optional<QString> &id);
    static MaterialIcon dataFor(const std::optional<QString> &id);
};

class ProfileAvatarId
{
public:
    // The timed sun-or-moon avatar, and the default.
    static constexpr auto brand = "brand";

    // The 25 ids in display order, "brand" first.
    static const QStringList &all();
    // `id` when it is one of the ids (letter case included), else "brand".
    static QString normalize(const std::optional<QString> &id);
};

// The fixed glyph of a normalised avatar id other than "brand" (which is timed; it gets the sun).
MaterialIcon profileAvatarIcon(const QString &id);
MaterialIcon daytimeAvatarIcon();
MaterialIcon nighttimeAvatarIcon();

// True when the local hour is 6 to 17.
bool isDaytimeProfileAvatar(const DateTime &time);

// When a default avatar shown at `now` switches next: one second after the next 06:00 or 18:00
// (after 18:00, today's 06:00 plus 86,400 seconds).
DateTime nextProfileAvatarSwitch(const DateTime &now);

} // namespace vellora
