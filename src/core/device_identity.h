#pragma once

#include "core/date_time.h"

#include <QCoroTask>

#include <QFuture>
#include <QString>

#include <optional>

namespace vellora {

class PreferencesStore;

// The stable id of this installation: "device_" + microseconds + "_" + six digits, stored under
// "device.identity.id" and cached for the life of the object (the root keeps one for the process).
class DeviceIdentity
{
public:
    static constexpr auto storageKey = "device.identity.id";

    DeviceIdentity(PreferencesStore &store, const Clock &clock);

    // The cached id, else the stored one, else a new one that is stored before it is handed out.
    // Calls made while the first one is still reading or writing share its result, so one id
    // exists. A store failure is passed on and nothing is cached: the next call tries again.
    QCoro::Task<QString> currentId();

    // A fresh id in the stored form (not stored).
    static QString newId(const Clock &clock);

private:
    QCoro::Task<QString> loadOrCreate();

    PreferencesStore &m_store;
    const Clock &m_clock;
    std::optional<QString> m_cached;
    std::optional<QFuture<QString>> m_pending;
};

} // namespace vellora
