#pragma once

#include "core/preferences_store.h"

#include <QHash>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace vellora {

// The values the settings load read, by key, with their typed readings. A key missing here was
// never read (the load stopped before it), so its member keeps its initial value. A value of
// another kind than expected is logged and read as absent.
class StoredSettings
{
public:
    void insert(QLatin1StringView key, std::optional<PrefValue> value) { m_values.insert(key, std::move(value)); }
    bool wasRead(QLatin1StringView key) const { return m_values.contains(key); }
    // None when absent or never read.
    std::optional<PrefValue> value(QLatin1StringView key) const { return m_values.value(key); }

    std::optional<QString> text(QLatin1StringView key) const { return textOf(key, value(key)); }
    std::optional<bool> flag(QLatin1StringView key) const;
    std::optional<qint64> integer(QLatin1StringView key) const;
    // An integer counts as a number.
    std::optional<double> number(QLatin1StringView key) const;
    // When the key was read, the member takes the stored flag, or `absent`.
    void readFlag(QLatin1StringView key, bool &member, bool absent) const;

    static std::optional<QString> textOf(QLatin1StringView key, const std::optional<PrefValue> &value);

private:
    QHash<QString, std::optional<PrefValue>> m_values;
};

} // namespace vellora
