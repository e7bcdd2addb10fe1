#pragma once

#include "core/argb.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace vellora {

struct Todo;

// A colour in the HSL model, every component in double precision: hue in degrees [0, 360),
// saturation, lightness and alpha in [0, 1]. A grey has hue 0.
struct HslColor
{
    double hue = 0;
    double saturation = 0;
    double lightness = 0;
    double alpha = 1;

    static HslColor fromArgb(Argb color);
    // Each channel is rounded to the nearest 8-bit step, halves up: floor(v * 255 + 0.5). The
    // fixed colours are 8-bit, and one rule keeps a shade the same wherever it is computed.
    Argb toArgb() const;
};

// One shade of a list colour as the editor offers it: the colour and its stored id "0" to "5".
struct TodoColorVariant
{
    Argb color;
    QString id;
};

// The colour of a list or a to-do, stored by name. A stored colour id is a name from this
// enumeration, an importance level "0" to "5" (a shade of the list's colour), or "#" followed by
// hexadecimal digits. Used like an enumeration (TodoBackgroundColorId::sage, switch, ==).
class TodoBackgroundColorId
{
public:
    enum Value {
        none,
        sage,
        mint,
        aqua,
        mist,
        sky,
        dusk,
        periwinkle,
        wisteria,
        lavender,
        lilac,
        mauve,
        sakura,
        rose,
        peony,
        coral,
        peach,
        wheat,
        clay,
        blush,
    };

    constexpr TodoBackgroundColorId(Value value = none)
        : m_value(value)
    {}
    constexpr operator Value() const { return m_value; }

    static const std::array<TodoBackgroundColorId, 20> &values();

    // The stored name, which equals the value's name.
    QString storageName() const;
    // "TodoBackgroundColorId.sage".
    QString description() const;
    // The fixed colour (none for `none`), adapted for a dark surface when asked.
    std::optional<Argb> resolvedColor(bool dark = false) const;

    // Absent or empty gives none; the legacy names "lemon" and "cream" give peach and blush;
    // otherwise the exact (case-sensitive, untrimmed) storage name, else none.
    static TodoBackgroundColorId fromStorage(const std::optional<QString> &stored);

    // The colour of a stored name or a custom "#" colour (low 24 bits as red, green, blue; any
    // higher digits, alpha included, ignored; always opaque). An importance level gives none.
    static std::optional<Argb> colorForId(const std::optional<QString> &id, bool dark = false);

    // Lifts a light pastel onto a dark background.
    static Argb adaptForDarkSurface(Argb color);

    // The importance level a stored id names: a decimal integer from 0 to 5, else none.
    static std::optional<int> variantIndexOf(const std::optional<QString> &id);

    // Shade `index` (0 to 5, clamped) of a base colour for a light or a dark surface.
    static Argb variantColor(Argb base, int index, bool dark);
    // The six shades in index order with their ids "0" to "5".
    static QList<TodoColorVariant> macaronVariants(Argb base, bool dark);

    // The card colour of a to-do: colorForId of the id, else the shade its importance level
    // names, else none (the caller falls back to its own default). `base` is the list's colour.
    static std::optional<Argb> todoColorFor(const std::optional<QString> &id, Argb base, bool dark);

private:
    Value m_value;
};

// A to-do's importance is the shade index its colour names: 0 to 5, 5 most important, -1 without.
int importanceOf(const std::optional<QString> &backgroundColorId);
// None for a negative level, else the level as decimal text.
std::optional<QString> backgroundColorIdForImportance(int level);
// The importance a to-do takes when dropped at `index` of the visible list of the other to-dos:
// none for an empty list; the index is clamped to the list, and past the end means the last one.
std::optional<int> importanceForInsertIndex(const QList<Todo> &others, qsizetype index);

} // namespace vellora
