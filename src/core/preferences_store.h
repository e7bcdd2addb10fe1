#pragma once

#include <QCoroTask>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace vellora {

// A stored preference value: text, integer, real, flag or list of texts.
using PrefValue = std::variant<QString, qint64, double, bool, QStringList>;

// A stored value as a reader of long texts takes it: a text as its UTF-8 bytes, any other kind as
// in PrefValue.
using PrefUtf8Value = std::variant<QByteArray, qint64, double, bool, QStringList>;

PrefUtf8Value toUtf8Value(const PrefValue &value);
// A long text is converted on several threads.
PrefValue fromUtf8Value(const PrefUtf8Value &value);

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
    // The value with a text as UTF-8, for a reader that parses it as such: a store that keeps
    // texts as it read them hands a long one over without converting it. By default get()'s
    // answer, converted.
    virtual QCoro::Task<std::optional<PrefUtf8Value>> getUtf8(QString key);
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
