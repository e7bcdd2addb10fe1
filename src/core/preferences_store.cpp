/*
 * Builds the typed and UTF-8 reads on the store's virtual get, and converts values between the two
 * variants. Each typed read awaits get and lets typedValue pick out the wanted alternative, so a
 * value of another kind ends as none with a warning, not as an exception. The converters change
 * the text alternative and pass the others through.
 */
#include "core/preferences_store.h"

#include "core/logging.h"
#include "core/parallel.h"

namespace vellora {

namespace {

template<typename T>
std::optional<T> typedValue(const QString &key, const std::optional<PrefValue> &value)
{
    if (!value)
        return std::nullopt;
    // get_if gives null for another kind instead of throwing. The warning names the key and the
    // kind found, not the value itself.
    if (const T *typed = std::get_if<T>(&*value))
        return *typed;
    qCWarning(lcPrefs).noquote() << "Preference" << key << "holds" << prefValueKindName(*value)
                                 << "where another kind was expected";
    return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<PrefUtf8Value>> PreferencesStore::getUtf8(QString key)
{
    const auto value = co_await get(key);
    if (!value)
        co_return std::nullopt;
    co_return toUtf8Value(*value);
}

QCoro::Task<std::optional<QString>> PreferencesStore::getString(QString key)
{
    const auto value = co_await get(key);
    co_return typedValue<QString>(key, value);
}

QCoro::Task<std::optional<qint64>> PreferencesStore::getInt(QString key)
{
    const auto value = co_await get(key);
    co_return typedValue<qint64>(key, value);
}

QCoro::Task<std::optional<double>> PreferencesStore::getDouble(QString key)
{
    const auto value = co_await get(key);
    if (value) {
        // Widened before typedValue, which would log an integer as the wrong kind: a stored 2
        // reads as 2.0.
        if (const qint64 *integer = std::get_if<qint64>(&*value))
            co_return static_cast<double>(*integer);
    }
    co_return typedValue<double>(key, value);
}

QCoro::Task<std::optional<bool>> PreferencesStore::getBool(QString key)
{
    const auto value = co_await get(key);
    co_return typedValue<bool>(key, value);
}

QCoro::Task<std::optional<QStringList>> PreferencesStore::getStringList(QString key)
{
    const auto value = co_await get(key);
    co_return typedValue<QStringList>(key, value);
}

PrefUtf8Value toUtf8Value(const PrefValue &value)
{
    return std::visit(
        [](const auto &v) -> PrefUtf8Value {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, QString>)
                return v.toUtf8();
            else
                return v;
        },
        value);
}

PrefValue fromUtf8Value(const PrefUtf8Value &value)
{
    return std::visit(
        [](const auto &v) -> PrefValue {
            // The size is in bytes: from 4,194,304 on, the threaded conversion runs, and this call
            // blocks until it is done.
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, QByteArray>)
                return v.size() >= kParallelUtf8From ? fromUtf8InParallel(v) : QString::fromUtf8(v);
            else
                return v;
        },
        value);
}

QString prefValueKindName(const PrefValue &value)
{
    // The cases follow the order of PrefValue's alternatives, so reordering those means changing
    // the numbers here.
    switch (value.index()) {
    case 0:
        return QStringLiteral("text");
    case 1:
        return QStringLiteral("integer");
    case 2:
        return QStringLiteral("real");
    case 3:
        return QStringLiteral("flag");
    default:
        return QStringLiteral("list of texts");
    }
}

} // namespace vellora
