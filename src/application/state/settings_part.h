#pragma once

#include "core/errors.h"
#include "core/preferences_store.h"

#include <QCoroTask>

#include <QLatin1StringView>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vellora {

class Clock;

// What the parts of the settings share, owned by SettingsController: the store the load opens,
// the clock, the last refused operation, and the switch that silences every part after dispose.
struct SettingsCore
{
    explicit SettingsCore(const Clock &clockIn)
        : clock(clockIn)
    {}

    const Clock &clock;
    // Set by the load once the store can be used; until then (and for good without a store)
    // every write is skipped.
    PreferencesStore *prefs = nullptr;
    // True while the controller exists; code resuming after a wait checks it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool disposed = false;
    std::optional<QString> lastError{};
    // The controller's changed(), fired before the part's own.
    std::function<void()> notifyController{};
};

// Thrown by a load step that resumes after the controller is gone: the load stops untouched.
class SettingsLoadAbandoned
{};

// One part of the settings (appearance, preferences, lists, Workers, account): a change
// notifies SettingsController's changed() and then this part's own, so whoever listens to the
// whole sees the same notifications in the same order as before the split.
class SettingsPart : public QObject
{
    Q_OBJECT

public:
    // The AppErrorCode name of the last refused settings operation, whichever part refused it (or
    // a status text of the sign-in check); none after a success.
    const std::optional<QString> &lastError() const { return m_core.lastError; }

Q_SIGNALS:
    void changed();

protected:
    explicit SettingsPart(SettingsCore &core, QObject *parent = nullptr);

    const Clock &clock() const { return m_core.clock; }
    // The store, once the load has opened it.
    PreferencesStore *store() const { return m_core.prefs; }
    bool isDisposed() const { return m_core.disposed; }
    const std::shared_ptr<bool> &aliveToken() const { return m_core.alive; }

    void notify();
    // Issued without waiting; nothing at all while there is no store.
    void save(const QString &what, std::function<QCoro::Task<void>(PreferencesStore &)> write);
    void saveValue(QLatin1StringView key, PrefValue value);
    // Sets the member, writes it and notifies.
    void setBool(bool value, QLatin1StringView key, bool &member);
    // lastError takes the code, listeners are told; false.
    bool fail(AppErrorCode code);
    // lastError is cleared, listeners are told.
    void succeed();
    void setLastError(std::optional<QString> error) { m_core.lastError = std::move(error); }

    // Tells only this part's listeners (the controller was told already, or is told once for all).
    void notifyOwnListeners();

private:
    friend class SettingsController;

    SettingsCore &m_core;
};

} // namespace vellora
