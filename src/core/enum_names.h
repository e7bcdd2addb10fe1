#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vellora {

// The names of an enumeration's values, in declared order. Each enumeration stored by name
// specialises this with `type` (its type name) and `names` (one per value, indexed by value).
template<typename E>
struct EnumNames;

// The bare name ("completed"): what storage writes and compares.
template<typename E>
QString enumName(E value)
{
    const std::u16string_view name = EnumNames<E>::names[static_cast<std::size_t>(value)];
    return QStringView(name.data(), static_cast<qsizetype>(name.size())).toString();
}

// The value whose name equals the text exactly (letter case and blanks included), or none.
template<typename E>
std::optional<E> enumFromName(QStringView text)
{
    const auto &names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (text == QStringView(names[i].data(), static_cast<qsizetype>(names[i].size())))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// The general text form: type name, a dot and the value name ("TodoStatus.completed").
template<typename E>
QString enumDescription(E value)
{
    const std::u16string_view type = EnumNames<E>::type;
    return QStringView(type.data(), static_cast<qsizetype>(type.size())).toString() + u'.' + enumName(value);
}

// Every value in declared order.
template<typename E>
constexpr auto enumValues()
{
    std::array<E, EnumNames<E>::names.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<E>(i);
    return values;
}

} // namespace vellora
