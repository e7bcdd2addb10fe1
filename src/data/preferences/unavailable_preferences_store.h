#pragma once

#include "core/preferences_store.h"

namespace vellora {

// Stands in for a preferences store that could not be opened: every operation throws StateError,
// so whoever reads or writes takes the "store not available" path instead of losing data silently.
class UnavailablePreferencesStore final : public PreferencesStore
{
public:
    explicit UnavailablePreferencesStore(QString reason);

    QCoro::Task<std::optional<PrefValue>> get(QString key) override;
    QCoro::Task<QMap<QString, PrefValue>> getAll(QString prefix) override;
    QCoro::Task<void> set(QString key, PrefValue value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> writeBatch(QList<PrefWrite> writes) override;

private:
    QString m_reason;
};

} // namespace vellora
