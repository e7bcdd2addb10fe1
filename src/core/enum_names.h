#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace vellora {

// Enumerations stored by name: a table of names in declared order, indexed by the value.
template<typename E, size_t N>
struct EnumNames
{
    std::array<const char16_t *, N> names;

    QString name(E value) const { return QString::fromUtf16(names.at(static_cast<size_t>(value))); }

    // The value whose name equals the text exactly (letter case included), or none.
    std::optional<E> fromName(QStringView text) const
    {
        for (size_t i = 0; i < N; ++i) {
            if (text == QStringView(names[i]))
                return static_cast<E>(i);
        }
        return std::nullopt;
    }

    QList<E> values() const
    {
        QList<E> list;
        for (size_t i = 0; i < N; ++i)
            list.append(static_cast<E>(i));
        return list;
    }
};

} // namespace vellora
