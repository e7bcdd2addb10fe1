#pragma once

#include <QCoroTask>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace vellora {

// A stored preference value: text, integer, real, flag or list of texts.
using PrefValue = std::variant<QString, qint64, double, bool, QStringList>;

// One entry of an atomic multi-key write: set a value, or remove the key when there is none.
struct PrefWrite
{
    QString key;
    std::optional<PrefValue> value;

    static PrefWrite set(QString key, PrefValue value) { return {std::move(key), std::move(value)}; }
    static PrefWrite remove(QString key) { return {std::move(key), std::nullopt}; }
};

// The asynchronous key-value store behind every local setting and document.
// - Writes of one key are applied in the order they were issued.
// - A write completes when it is durable; a read sees every write issued before it.
// - A store that is not available throws StateError from its operations.
class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;

    virtual QCoro::Task<std::optional<PrefValue>> get(QString key) = 0;
    // Every key that begins with the prefix (all keys for an empty prefix).
    virtual QCoro::Task<QMap<QString, PrefValue>> getAll(QString prefix) = 0;
    virtual QCoro::Task<void> set(QString key, PrefValue value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
    // All of the writes or none of them.
    virtual QCoro::Task<void> writeBatch(QList<PrefWrite> writes) = 0;

    // Typed reads: none when the key is missing or holds another kind (logged).
    // getDouble accepts integers too.
    QCoro::Task<std::optional<QString>> getString(QString key);
    QCoro::Task<std::optional<qint64>> getInt(QString key);
    QCoro::Task<std::optional<double>> getDouble(QString key);
    QCoro::Task<std::optional<bool>> getBool(QString key);
    QCoro::Task<std::optional<QStringList>> getStringList(QString key);
};

// For logs and errors: the kind of a value ("text", "integer", ...).
QString prefValueKindName(const PrefValue &value);

} // namespace vellora
