#pragma once

#include "domain/nimbo/nimbo_worker.h"
#include "domain/nimbo/nimbo_worker_status_description.h"

#include <QCoroTask>

#include <QFrame>
#include <QPushButton>

#include <functional>

class QLabel;

namespace vellora {

class IconButton;
class MenuButton;
class ProgressRing;

// The menu of a Worker card, in this order; the keys are the entries' objectNames.
namespace nimbo_worker_actions {
inline const QString viewLogs = QStringLiteral("viewLogs");
inline const QString openChecks = QStringLiteral("openChecks");
inline const QString launch = QStringLiteral("launch");
inline const QString releaseTasks = QStringLiteral("releaseTasks");
inline const QString remove = QStringLiteral("delete");
} // namespace nimbo_worker_actions

// "Online" on the card and in the self-check: the presence alone. Whether the Worker may take a
// task (available) also asks for a heartbeat at most 60 seconds old; that is
// NimboWorkerStatusDescription::isOnline.
bool nimboWorkerPresenceOnline(const NimboWorkerStatusDescription &status);

// The Start button of a card ("nimbo-worker-launch"): busy (spinner, busy label, disabled) while
// its launch runs, so one button starts one launch at a time.
class LaunchWorkerButton final : public QPushButton
{
    Q_OBJECT

public:
    explicit LaunchWorkerButton(QWidget *parent = nullptr);

    void setLabels(const QString &label, const QString &busyLabel);
    void setOnLaunch(std::function<QCoro::Task<void>()> onLaunch) { m_onLaunch = std::move(onLaunch); }
    bool isBusy() const { return m_busy; }

    // Runs the launch unless one runs; the busy state ends also when it fails (the failure passes on).
    QCoro::Task<void> run();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    QString m_label;
    QString m_busyLabel;
    std::function<QCoro::Task<void>()> m_onLaunch;
    ProgressRing *m_spinner;
    bool m_busy = false;
};

// What a Worker card shows; the page fills it from the controller.
struct NimboWorkerTileContent
{
    bool chinese = true;
    NimboWorker worker{};
    NimboWorkerStatusDescription status{};
    // nimboWorkerStatusText of the status.
    QString statusText{};
    // A status check of this Worker runs.
    bool checking = false;
    // What the card offers (a missing offer leaves its button or menu item out).
    bool refreshStatus = false;
    bool viewLogs = false;
    bool launch = false;
    bool releaseTasks = false;
};

// One Worker on the Nimbo settings page ("nimbo-worker-row-" + id): a card with a presence dot, the
// name, the facts line, the status line, the self-check line, the Start button while the Worker is
// not online, the status check and a menu. The page keeps one per Worker id and updates it in
// place, so an open menu or a running Start survives the mailbox polls. A click on the card, or
// Space or Enter on it, asks to edit.
class NimboWorkerTile final : public QFrame
{
    Q_OBJECT

public:
    explicit NimboWorkerTile(const QString &workerId, QWidget *parent = nullptr);

    void display(const NimboWorkerTileContent &content);
    const NimboWorkerTileContent &content() const { return m_content; }

    LaunchWorkerButton *launchButton() const { return m_launch; }
    IconButton *refreshButton() const { return m_refresh; }
    MenuButton *menuButton() const { return m_menu; }

Q_SIGNALS:
    void editRequested();
    void checksRequested();
    void refreshRequested();
    // A key of nimbo_worker_actions.
    void actionChosen(const QString &key);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    NimboWorkerTileContent m_content;
    QWidget *m_dot;
    QLabel *m_name;
    QLabel *m_facts;
    QLabel *m_status;
    QPushButton *m_checks;
    LaunchWorkerButton *m_launch;
    IconButton *m_refresh;
    ProgressRing *m_spinner;
    MenuButton *m_menu;
};

} // namespace vellora
