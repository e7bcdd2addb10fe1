/*
 * Reads loaded preference values as a requested type. The readings share one check that passes
 * over an absent value silently but logs one of the wrong kind; both come out as none, leaving the
 * default to the caller.
 */
#include "application/state/stored_settings.h"

#include "core/logging.h"

namespace vellora {

namespace {

template<typename T>
std::optional<T> typed(QLatin1StringView key, const std::optional<PrefValue> &value)
{
    if (!value)
        return std::nullopt;
    if (const T *typedValue = std::get_if<T>(&*value))
        return *typedValue;
    qCWarning(lcPrefs).noquote() << "Setting" << key << "holds" << prefValueKindName(*value)
                                 << "where another kind was expected; using the default";
    return std::nullopt;
}

} // namespace

std::optional<QString> StoredSettings::textOf(QLatin1StringView key, const std::optional<PrefValue> &value)
{
    return typed<QString>(key, value);
}

std::optional<bool> StoredSettings::flag(QLatin1StringView key) const
{
    return typed<bool>(key, value(key));
}

std::optional<qint64> StoredSettings::integer(QLatin1StringView key) const
{
    return typed<qint64>(key, value(key));
}

std::optional<double> StoredSettings::number(QLatin1StringView key) const
{
    const std::optional<PrefValue> stored = value(key);
    if (stored) {
        // Without this step a number stored as integer 1 would be logged as the wrong kind instead
        // of giving 1.0.
        if (const qint64 *integer = std::get_if<qint64>(&*stored))
            return static_cast<double>(*integer);
    }
    return typed<double>(key, stored);
}

void StoredSettings::readFlag(QLatin1StringView key, bool &member, bool absent) const
{
    // A wrong-kind value also ends as `absent`; only an unread key leaves the member alone.
    if (wasRead(key))
        member = flag(key).value_or(absent);
}

} // namespace vellora
