/*
 * Gives settings parts a shared way to store a change, record an error and signal listeners.
 * Members are updated before the signal, so a listener reads the new state; writes run detached,
 * so their outcome is not awaited.
 */
#include "application/state/settings_part.h"

#include "core/async.h"

namespace vellora {

SettingsPart::SettingsPart(SettingsCore &core, QObject *parent)
    : QObject(parent)
    , m_core(core)
{}

void SettingsPart::notify()
{
    if (m_core.disposed)
        return;
    if (m_core.notifyController)
        m_core.notifyController();
    Q_EMIT changed();
}

void SettingsPart::notifyOwnListeners()
{
    if (!m_core.disposed)
        Q_EMIT changed();
}

void SettingsPart::save(const QString &what, std::function<QCoro::Task<void>(PreferencesStore &)> write)
{
    // Without a store the change still applies in memory for this run, since only the write is
    // skipped.
    if (!m_core.prefs)
        return;
    startDetached(write(*m_core.prefs), QStringLiteral("Saving ") + what);
}

void SettingsPart::saveValue(QLatin1StringView key, PrefValue value)
{
    save(key, [key, value](PreferencesStore &prefs) { return prefs.set(key, value); });
}

void SettingsPart::setBool(bool value, QLatin1StringView key, bool &member)
{
    member = value;
    saveValue(key, value);
    notify();
}

bool SettingsPart::fail(AppErrorCode code)
{
    m_core.lastError = appErrorCodeName(code);
    notify();
    return false;
}

void SettingsPart::succeed()
{
    m_core.lastError.reset();
    notify();
}

} // namespace vellora
