#pragma once

#include "domain/nimbo/nimbo_worker.h"
#include "ui/route.h"

#include <QCoroTask>

#include <QHash>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vellora {

class AppBar;
class Clock;
class LocalizationScope;
class MethodChannelRegistry;
class NimboIntroTipsCard;
class NimboWorkerTile;
class AccountSession;
class NimboPreferences;
class NimboWorkerRegistry;
class SettingsSectionCard;
class SettingsTile;
class WorkerSetupGuideHost;

// What the Nimbo settings page is opened with. The check and the release are optional: the home
// and list pages hand in both, the to-do editor neither. The guarded delete is required.
struct NimboSettingsPageArgs
{
    NimboWorkerRegistry *workers = nullptr;
    NimboPreferences *nimbo = nullptr;
    // Whether a sync user is signed in (the Worker guide says what a Worker needs).
    const AccountSession *account = nullptr;
    // The host's workspace channel: folder choice, workspace access and the terminal.
    MethodChannelRegistry *channels = nullptr;
    const LocalizationScope *localization = nullptr;
    // "Now" of the status texts.
    const Clock *clock = nullptr;
    // The root's status check of one Worker: false when refused (a check under way, the cooldown);
    // failures are passed on.
    std::function<QCoro::Task<bool>(std::optional<QString> workerId)> checkStatus{};
    // The root's guarded delete: a refusal to show, none once deleted. Required: a Worker deleted
    // without it would leave its running to-dos aimed at nothing.
    std::function<QCoro::Task<std::optional<QString>>(NimboWorker worker)> deleteWorker{};
    // The root's release of the Worker's queued to-dos: how many were released.
    std::function<QCoro::Task<int>(NimboWorker worker)> releaseWorkerTasks{};
    // Shows the set-up help (site + "/help/nimbo/"): the default browser here, the one place an
    // in-app help page can take over.
    std::function<void(QWidget *from)> openHelp{};
};

// What a Worker's row may offer, from what the page was given and where the Worker stands.
struct NimboWorkerRowFacts
{
    bool hasCheckStatus = false;
    bool hasReleaseTasks = false;
    // A user is signed in (the check then also syncs).
    bool signedIn = false;
    bool hasLocalWorkspace = false;
};

struct NimboWorkerRowOffers
{
    // The status check: given a check, when signed in or the Worker has a folder here.
    bool refreshStatus = false;
    // The execution logs and the start need the folder here.
    bool viewLogs = false;
    bool launch = false;
    bool releaseTasks = false;

    friend bool operator==(const NimboWorkerRowOffers &, const NimboWorkerRowOffers &) = default;
};

NimboWorkerRowOffers nimboWorkerRowOffers(const NimboWorkerRowFacts &facts);

// The page where the user looks after the AI supervisor ("nimbo-settings-page"): "Two things to
// know", the Workers with their status, the supervisor's name and the mutter switch, and the set-up
// guide around them. It holds nothing of its own: everything comes from the settings controller,
// and a change there (every mailbox poll makes one) updates the shown widgets in place.
class NimboSettingsPage final : public Page
{
    Q_OBJECT

public:
    explicit NimboSettingsPage(NimboSettingsPageArgs args, QWidget *parent = nullptr);
    ~NimboSettingsPage() override;

    const NimboSettingsPageArgs &args() const { return m_args; }

    // What a Worker's row offers now.
    NimboWorkerRowOffers rowOffers(const NimboWorker &worker) const;
    bool canRefreshWorker(const NimboWorker &worker) const { return rowOffers(worker).refreshStatus; }

    // The manual status check of a Worker: nothing without a check; a refused check shows nothing;
    // a check that ran shows the Worker's status as read afterwards; a failure says why.
    QCoro::Task<void> runStatusCheck(NimboWorker worker);
    // The rename dialog; completes when it closes.
    QCoro::Task<void> openNameEditor();
    // The set-up help.
    void openDesktopGuide();

    // The Worker operations behind the cards; each completes when its dialogs and work are done.
    // The Worker dialog (none: a new Worker, then the start is offered).
    QCoro::Task<void> openWorkerEditor(std::optional<NimboWorker> worker);
    QCoro::Task<void> offerLaunchAfterCreate(NimboWorker worker);
    // Exports the script and opens a terminal running it, inside the Worker's workspace access.
    QCoro::Task<void> launchWorker(NimboWorker worker);
    QCoro::Task<void> confirmDeleteWorker(NimboWorker worker);
    QCoro::Task<void> releaseWorkerTasks(NimboWorker worker);
    QCoro::Task<void> openWorkerChecks(NimboWorker worker);
    QCoro::Task<void> openWorkerLogs(NimboWorker worker);

    NimboWorkerTile *workerTile(const QString &workerId) const { return m_rows.value(workerId); }

    WorkerSetupGuideHost *guideHost() const { return m_guide; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool chinese() const;
    void refresh();
    void refreshWorkers(bool chinese, const QString &nimboName);
    NimboWorkerTile *makeTile(const QString &workerId);
    void onTileAction(const QString &workerId, const QString &key);
    MethodChannelRegistry &channels() const;

    NimboSettingsPageArgs m_args;
    QPointer<NimboWorkerRegistry> m_settings;
    QPointer<NimboPreferences> m_nimbo;
    QPointer<const AccountSession> m_account;
    AppBar *m_appBar;
    WorkerSetupGuideHost *m_guide;
    QScrollArea *m_scroll;
    QWidget *m_column;
    NimboIntroTipsCard *m_intro;
    SettingsSectionCard *m_workersCard;
    QLabel *m_workersHint;
    QLabel *m_noWorkers;
    QVBoxLayout *m_workerRows;
    QPushButton *m_addWorker;
    // The cards by Worker id, updated in place.
    QHash<QString, NimboWorkerTile *> m_rows;
    SettingsTile *m_nameTile;
    SettingsTile *m_mutterTile;
};

} // namespace vellora
