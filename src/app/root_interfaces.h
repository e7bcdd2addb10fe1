#pragma once

#include "domain/todo/todo_snapshot.h"

#include <QCoroTask>

#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

namespace vellora {

class AccountLocalWorkspaceStore;
class AppLocalizations;
class BackendClients;
class Clock;
class ColdArchiveController;
class DeviceIdentity;
class MailboxService;
class MethodChannelRegistry;
class NimboCoordinator;
class PreferencesStore;
class RootView;
class SettingsController;
class SyncCoordinator;
class TaskTracker;
class Timers;
class TodoController;
class TodoReminderService;
class TodoUserTemplateController;
struct RootScreens;

// The narrow parts of the root that its coordinators reach. VelloraApp implements each; the
// coordinators hold these instead of the root itself.

// Keeping the to-dos: saved on every change, queued for sync unless remote data is being applied.
class TodoSaving
{
public:
    virtual ~TodoSaving() = default;

    // The stored to-dos are in the controller (or could not be read). Nothing is saved, queued or
    // reconciled before.
    virtual bool todosRestored() const = 0;
    // Saves all to-dos and, unless remote data is being applied, queues the changed ones for sync.
    virtual QCoro::Task<void> persistTodos() = 0;
    // Completes when no save of the to-dos is requested or running.
    virtual QCoro::Task<void> whenSaved() = 0;
    // To-dos whose change was taken but is not yet in the outbox: a merge keeps them.
    virtual QSet<QString> unqueuedTodoIds() const = 0;
    // Puts pulled, merged or imported to-dos into the controller: saved, but not queued.
    virtual void applyRemoteTodos(TodoSnapshot todos) = 0;
    virtual bool isApplyingRemote() const = 0;
    // Merges and Nimbo passes overlap at their waits: each holds the flag for its own span (see
    // ApplyingRemoteScope), and it clears only when the last one ends.
    virtual void beginApplyingRemote() = 0;
    virtual void endApplyingRemote() = 0;
};

// The root's timers that drive the syncs and the Nimbo loops.
class SyncTimers
{
public:
    virtual ~SyncTimers() = default;

    // One sync 3 seconds after the last call.
    virtual void scheduleDebouncedSync() = 0;
    // Rearmed from the settings (signed in, the interval; a local Worker for the poll).
    virtual void restartPeriodicSync() = 0;
    virtual void restartMailboxPolling() = 0;
};

// The 5-second gate shared by the manual sync and the Nimbo status check.
class ManualRefreshGate
{
public:
    virtual ~ManualRefreshGate() = default;

    // True, and the gate closes for 5 seconds, when no refresh was accepted in the last 5 seconds.
    virtual bool tryAcquireManualRefresh() = 0;
};

// The owner of the local data, and the cold archive and list references that follow it.
class LocalDataOwner
{
public:
    virtual ~LocalDataOwner() = default;

    virtual AccountLocalWorkspaceStore &workspaceStore() = 0;
    // The owner of the local data as last stored; changed by the workspace switch.
    virtual const std::optional<QString> &workspaceOwnerId() const = 0;
    virtual void setWorkspaceOwnerId(std::optional<QString> ownerId) = 0;
    // Switches the cold archive to the current owner once the owner is known.
    virtual QCoro::Task<void> ensureColdArchiveOwner() = 0;
    virtual QCoro::Task<void> runColdArchiveSweep() = 0;
    virtual void migrateTodoCategoryReferences() = 0;
    // Switches the local data to the signed-in account or the guest, once the to-dos are restored.
    virtual QCoro::Task<void> reconcileAccountWorkspace() = 0;
};

// The window as the coordinators see it: whether it is still there, its questions and screens,
// and the texts of the app's language.
class RootWindow
{
public:
    virtual ~RootWindow() = default;

    // Started and not shut down.
    virtual bool isMounted() const = 0;
    virtual RootView &view() = 0;
    virtual const RootScreens &screens() const = 0;
    virtual const AppLocalizations &currentL10n() const = 0;
};

// Each coordinator reaches the other through the root (the second is made after the first).
class CoordinatorLinks
{
public:
    virtual ~CoordinatorLinks() = default;

    virtual SyncCoordinator &syncCoordinator() = 0;
    virtual NimboCoordinator &nimboCoordinator() = 0;
};

// What the root hands its sync coordinator. Everything outlives the coordinator.
struct SyncCoordinatorParts
{
    const Clock &clock;
    Timers &timers;
    PreferencesStore &preferences;
    BackendClients &backends;
    SettingsController &settings;
    TodoController &todos;
    TodoUserTemplateController &templates;
    ColdArchiveController &coldArchive;
    MailboxService &mailbox;
    // Work that reaches the root's stores: the root's shutdown awaits it.
    TaskTracker &work;
    TodoSaving &saving;
    SyncTimers &syncTimers;
    ManualRefreshGate &refreshGate;
    LocalDataOwner &localData;
    RootWindow &window;
    CoordinatorLinks &links;
};

// What the root hands its Nimbo coordinator. Everything outlives the coordinator.
struct NimboCoordinatorParts
{
    const Clock &clock;
    Timers &timers;
    PreferencesStore &preferences;
    // The host's channels (the workspace access); none without a host.
    MethodChannelRegistry *channels;
    DeviceIdentity &device;
    SettingsController &settings;
    TodoController &todos;
    TodoReminderService &reminders;
    TaskTracker &work;
    TodoSaving &saving;
    SyncTimers &syncTimers;
    ManualRefreshGate &refreshGate;
    RootWindow &window;
    CoordinatorLinks &links;
};

// Hands the coordinators their parts; VelloraApp implements it, and the coordinator factories
// are given it.
class CoordinatorHost
{
public:
    virtual ~CoordinatorHost() = default;

    virtual SyncCoordinatorParts syncCoordinatorParts() = 0;
    virtual NimboCoordinatorParts nimboCoordinatorParts() = 0;
};

// Holds the applying-remote flag for its lifetime (also across waits; an owner that is a QObject
// and has gone is left alone).
class ApplyingRemoteScope
{
public:
    explicit ApplyingRemoteScope(TodoSaving &saving)
        : m_saving(&saving)
        , m_guard(dynamic_cast<QObject *>(&saving))
        , m_guarded(!m_guard.isNull())
    {
        saving.beginApplyingRemote();
    }
    ~ApplyingRemoteScope()
    {
        if (!m_guarded || m_guard)
            m_saving->endApplyingRemote();
    }
    ApplyingRemoteScope(const ApplyingRemoteScope &) = delete;
    ApplyingRemoteScope &operator=(const ApplyingRemoteScope &) = delete;

private:
    TodoSaving *m_saving;
    QPointer<QObject> m_guard;
    bool m_guarded;
};

} // namespace vellora
