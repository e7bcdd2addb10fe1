#include "data/local/unreadable_values.h"

#include "core/ids.h"

namespace vellora {

namespace {

QString backupPrefix(const QString &key)
{
    return key + QStringLiteral(".unreadable.");
}

} // namespace

QString unreadableBackupKey(const QString &key, const DateTime &at)
{
    return backupPrefix(key) + at.toUtc().toIso8601();
}

QCoro::Task<QString> keepUnreadableValue(PreferencesStore *prefs, QString key, PrefValue value, const Clock *clock)
{
    QCoro::Task<QMap<QString, PrefValue>> listing = prefs->getAll(backupPrefix(key));
    const QMap<QString, PrefValue> earlier = co_await std::move(listing);
    for (auto it = earlier.constBegin(); it != earlier.constEnd(); ++it) {
        if (it.value() == value)
            co_return it.key();
    }
    // Unique within the process even for two copies in one microsecond.
    const DateTime at = DateTime::fromMicrosecondsSinceEpoch(IdSource::nextMicroseconds(*clock), true);
    QString backupKey = unreadableBackupKey(key, at);
    QCoro::Task<void> writing = prefs->set(backupKey, std::move(value));
    co_await std::move(writing);
    qCWarning(lcData).noquote() << "Kept the value of" << key << "that could not be read in full under" << backupKey;
    co_return backupKey;
}

} // namespace vellora
