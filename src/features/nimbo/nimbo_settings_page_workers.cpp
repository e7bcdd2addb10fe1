// The Worker operations of the Nimbo settings page: its cards, the Worker dialog, the start in a
// terminal, the self-check, the logs, unassigning and deleting.
#include "application/state/nimbo_preferences.h"
#include "application/state/nimbo_worker_registry.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/method_channel.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "data/nimbo/nimbo_terminal_launch.h"
#include "data/nimbo/nimbo_worker_script_export.h"
#include "data/nimbo/nimbo_workspace_access.h"
#include "domain/nimbo/nimbo_summary_texts.h"
#include "features/nimbo/nimbo_log_viewer.h"
#include "features/nimbo/nimbo_settings_page.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/nimbo/nimbo_worker_checks_sheet.h"
#include "features/nimbo/nimbo_worker_editor_dialog.h"
#include "features/nimbo/nimbo_worker_tile.h"
#include "ui/dialogs.h"
#include "ui/settings_section_card.h"
#include "ui/snack_bar.h"

#include <QPointer>

namespace vellora {

// Hands out the channel registry as a reference, so launchWorker can keep it across an await
// without a null test. Pages opened without a host share the one static registry, made on first
// use. The Worker dialog and the log viewer are given m_args.channels itself instead, which may be
// null.
MethodChannelRegistry &NimboSettingsPage::channels() const
{
    // Without a host every workspace call fails as "no channel", which the screens report.
    static MethodChannelRegistry s_noHost;
    return m_args.channels ? *m_args.channels : s_noHost;
}

// Builds one card, parented to the Workers card, and wires its signals to the operations below. It
// neither records the card in m_rows nor places it in the layout; that is left to the caller. With
// the page as the context object, the connections end when the page is destroyed.
NimboWorkerTile *NimboSettingsPage::makeTile(const QString &workerId)
{
    auto *tile = new NimboWorkerTile(workerId, m_workersCard);
    // Every action looks the Worker up afresh: the card may be older than the last poll.
    const auto current = [this, workerId]() -> std::optional<NimboWorker> {
        // Empty when the registry is gone or no longer knows the id; a click on such a leftover
        // card then does nothing.
        return m_settings ? m_settings->nimboWorkerById(workerId) : std::nullopt;
    };
    // A signal handler cannot await, so the operation is started detached under a label naming it.
    // The Worker goes into the coroutine as a by-value parameter and so outlives this handler.
    connect(tile, &NimboWorkerTile::editRequested, this, [this, current] {
        if (const auto worker = current())
            startDetached(openWorkerEditor(*worker), QStringLiteral("Editing a Worker"));
    });
    connect(tile, &NimboWorkerTile::checksRequested, this, [this, current] {
        if (const auto worker = current())
            startDetached(openWorkerChecks(*worker), QStringLiteral("A Worker's self-check"));
    });
    connect(tile, &NimboWorkerTile::refreshRequested, this, [this, current] {
        if (const auto worker = current())
            startDetached(runStatusCheck(*worker), QStringLiteral("A Worker's status check"));
    });
    // Menu choices arrive as a key only, so this connection captures the id and leaves the lookup
    // to onTileAction.
    connect(tile, &NimboWorkerTile::actionChosen, this,
            [this, workerId](const QString &key) { onTileAction(workerId, key); });
    // Unlike the signals, the button is given a task to wait for: it completes once launchWorker
    // has, or at once when the Worker is gone.
    tile->launchButton()->setOnLaunch([this, current]() -> QCoro::Task<void> {
        if (const auto worker = current()) {
            QCoro::Task<void> launching = launchWorker(*worker);
            co_await std::move(launching);
        }
    });
    return tile;
}

// Maps a menu key to its operation. What rowOffers allows is not asked again here, so launchWorker
// and releaseWorkerTasks test their own preconditions; a key that matches no branch is ignored.
void NimboSettingsPage::onTileAction(const QString &workerId, const QString &key)
{
    const std::optional<NimboWorker> worker = m_settings ? m_settings->nimboWorkerById(workerId) : std::nullopt;
    if (!worker)
        return;
    if (key == nimbo_worker_actions::viewLogs)
        startDetached(openWorkerLogs(*worker), QStringLiteral("Opening a Worker's logs"));
    else if (key == nimbo_worker_actions::openChecks)
        startDetached(openWorkerChecks(*worker), QStringLiteral("A Worker's self-check"));
    else if (key == nimbo_worker_actions::launch)
        startDetached(launchWorker(*worker), QStringLiteral("Starting a Worker"));
    else if (key == nimbo_worker_actions::releaseTasks)
        startDetached(releaseWorkerTasks(*worker), QStringLiteral("Unassigning a Worker's tasks"));
    else if (key == nimbo_worker_actions::remove)
        startDetached(confirmDeleteWorker(*worker), QStringLiteral("Deleting a Worker"));
}

// Without a Worker the dialog adds one, with a Worker it edits that one. Only the adding path goes
// on to offer a start, so the mode is noted before the dialog opens.
QCoro::Task<void> NimboSettingsPage::openWorkerEditor(std::optional<NimboWorker> worker)
{
    if (!m_settings)
        co_return;
    const bool adding = !worker;
    QCoro::Task<std::optional<QString>> editing =
        whileAlive(this, showNimboWorkerEditor(this, {.workers = m_settings,
                                                      .nimbo = m_nimbo,
                                                      .channels = m_args.channels,
                                                      .clock = m_args.clock,
                                                      .worker = worker}));
    // The dialog may stay open for long, and m_settings turns null if the registry is destroyed
    // meanwhile, hence the second test of it after the await.
    const std::optional<QString> id = co_await std::move(editing);
    // Editing never offers a start; a new Worker with a folder does.
    if (!m_settings || !id || !adding)
        co_return;
    // The dialog returns only an id, so the new Worker is read back from the registry, and the
    // offer judges the stored name and folder.
    if (const std::optional<NimboWorker> created = m_settings->nimboWorkerById(*id)) {
        QCoro::Task<void> offering = offerLaunchAfterCreate(*created);
        co_await std::move(offering);
    }
}

// Asks whether to start a Worker that was just added. One without a folder here or without a name
// is passed over silently, since launchWorker could not start the first and the question is about
// a Worker that is ready.
QCoro::Task<void> NimboSettingsPage::offerLaunchAfterCreate(NimboWorker worker)
{
    if (!worker.hasLocalWorkspace() || worker.name.isEmpty())
        co_return;
    // Read once before the question, so the closing message uses the language the question was
    // asked in.
    const bool zh = chinese();
    QCoro::Task<bool> asking =
        whileAlive(this, askYesNo(this, {.title = zhEn(zh, u"这台 Worker 已经加好了", u"Your Worker is set up"),
                                         .message = zhEn(zh, u"现在启动？会打开一个终端窗口，保持开着。",
                                                         u"Start it now? A terminal window opens and must stay open."),
                                         .yesText = zhEn(zh, u"现在启动", u"Start now"),
                                         .noText = zhEn(zh, u"稍后启动", u"Later"),
                                         .yesKey = QStringLiteral("nimbo-start-now"),
                                         .noKey = QStringLiteral("nimbo-start-later"),
                                         .filled = true}));
    const bool now = co_await std::move(asking);
    // launchWorker shows its own message on success and on failure, so this path returns before
    // the "not started yet" text below.
    if (now) {
        QCoro::Task<void> launching = launchWorker(worker);
        co_await std::move(launching);
        co_return;
    }
    showSnackBar(zhEn(zh, u"已保存 · 还没启动，随时可以在 Worker 卡片上启动。",
                      u"Saved · not started yet. You can start it from the Worker card anytime."));
}

// Starts the Worker in three layers: the workspace access supplies the folder's path, the terminal
// launch runs inside that access, and outcomeOf turns a failure into a value, so both endings
// reach the snack bar.
QCoro::Task<void> NimboSettingsPage::launchWorker(NimboWorker worker)
{
    // The menu path arrives here without a folder check, so the rule is kept at this point too.
    if (!worker.hasLocalWorkspace())
        co_return;
    MethodChannelRegistry &registry = channels();
    // Lives in the coroutine's frame and so stays valid until the awaited run below has finished.
    const NimboWorkspaceAccess access(registry, worker.id);
    QCoro::Task<TaskOutcome<QString>> launching =
        whileAlive(this, outcomeOf(access.run<QString>([&registry, worker](QString path) -> QCoro::Task<QString> {
                       // A local of the inner coroutine: awaiting the launch here, rather than
                       // returning its task, keeps this object alive until the terminal has been
                       // asked to open.
                       NimboTerminalLaunch launch(registry, exportNimboWorkerScript);
                       QCoro::Task<QString> inner =
                           launch.launchWorkerInTerminal(path, worker.agentProvider, worker.id);
                       co_return co_await std::move(inner);
                   })));
    const TaskOutcome<QString> launched = co_await std::move(launching);
    // Read after the await, so the message follows the language in use when the launch ends.
    const bool zh = chinese();
    // The card changes once the Worker's heartbeats arrive. Here the host asks no permission to
    // open a terminal, so a failure is its reason alone, hidden after the usual time.
    showSnackBar(launched.failed() ? zhEn(zh, u"启动失败：", u"Launch failed: ") + nimboFailureText(zh, launched.error)
                                   : zhEn(zh, u"已启动 · 这个命令行窗口要保持开着，关掉就等于 Worker 下班。",
                                          u"Started · keep this terminal window open; closing it puts the Worker off "
                                          u"duty."));
}

// Runs the release handed in by the opener and reports its count. Pages opened without one, such
// as from the to-do editor, do nothing here. An exception from the release is not caught and
// leaves through this task.
QCoro::Task<void> NimboSettingsPage::releaseWorkerTasks(NimboWorker worker)
{
    if (!m_args.releaseWorkerTasks)
        co_return;
    // Copied into the coroutine's frame, so the callable and what it captured stay in place during
    // the await without relying on m_args.
    const auto release = m_args.releaseWorkerTasks;
    QCoro::Task<int> releasing = whileAlive(this, release(worker));
    const int count = co_await std::move(releasing);
    const bool zh = chinese();
    const QString name = nimboWorkerNameForScreen(worker.name, zh);
    // With a count of 3 the English text reads: Unassigned 3 queued task(s) from "Name". The
    // Chinese sentence names the Worker first and the English one the count, so the arg() calls
    // run in opposite orders.
    if (count != 0) {
        showSnackBar(zh ? QStringLiteral("已把「%1」名下 %2 条排队任务改为未指派").arg(name).arg(count)
                        : QStringLiteral("Unassigned %1 queued task(s) from \"%2\"").arg(count).arg(name));
    } else {
        showSnackBar(zh ? QStringLiteral("「%1」名下没有排队中的任务").arg(name)
                        : QStringLiteral("\"%1\" has no queued tasks").arg(name));
    }
}

// Asks first, then leaves the decision to deleteWorker. That callback is called without a test
// because the page's args require it; an empty std::function would throw std::bad_function_call.
QCoro::Task<void> NimboSettingsPage::confirmDeleteWorker(NimboWorker worker)
{
    const bool zh = chinese();
    QCoro::Task<bool> asking = whileAlive(
        this,
        askYesNo(this,
                 {.title = zhEn(zh, u"删除 Worker", u"Delete Worker"),
                  .message = zh ? QStringLiteral("确定删除「%1」？已指向它的排队任务需重新入队。").arg(worker.name)
                                : QStringLiteral("Delete \"%1\"? Queued tasks pointing to it must be queued again.")
                                      .arg(nimboWorkerNameForScreen(worker.name, false)),
                  .yesText = zhEn(zh, u"删除", u"Delete"),
                  .noText = zhEn(zh, u"取消", u"Cancel"),
                  .yesKey = QStringLiteral("nimbo-delete-worker-yes"),
                  .noKey = QStringLiteral("nimbo-delete-worker-no"),
                  .filled = true}));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed)
        co_return;
    // Always the root's guarded delete: it refuses while the Worker runs a to-do.
    const auto remove = m_args.deleteWorker;
    QCoro::Task<std::optional<QString>> deleting = whileAlive(this, remove(worker));
    // A refusal comes back as a text to show, not as an exception; an empty value means the Worker
    // was deleted, and no message follows.
    const std::optional<QString> refusal = co_await std::move(deleting);
    if (refusal)
        showSnackBar(*refusal);
}

// Opens the self-check over a snapshot: the Worker and its status are taken now, and the callbacks
// reuse that same copy instead of looking the Worker up again as the cards do.
QCoro::Task<void> NimboSettingsPage::openWorkerChecks(NimboWorker worker)
{
    if (!m_settings)
        co_return;
    // The callbacks are kept by the sheet's coroutine and run after it closes. The QPointer makes
    // them do nothing if the page was destroyed by then.
    const QPointer<NimboSettingsPage> self(this);
    NimboWorkerChecksArgs args{.worker = worker, .status = m_settings->statusForWorker(worker)};
    args.onChooseWorkspace = [self, worker] {
        if (self)
            startDetached(self->openWorkerEditor(worker), QStringLiteral("Choosing a Worker's folder"));
    };
    // Left empty without a folder; the sheet tests each callback before calling it, so a missing
    // one simply has no effect.
    if (worker.hasLocalWorkspace()) {
        args.onLaunch = [self, worker] {
            if (self)
                startDetached(self->launchWorker(worker), QStringLiteral("Starting a Worker"));
        };
    }
    args.onOpenAgentGuide = [self] {
        if (self)
            self->openDesktopGuide();
    };
    // Decided when the sheet opens: signing in while it is shown does not add the callback.
    if (canRefreshWorker(worker)) {
        args.onRefreshStatus = [self, worker] {
            if (self)
                startDetached(self->runStatusCheck(worker), QStringLiteral("A Worker's status check"));
        };
    }
    // Moving the args hands the callbacks to the sheet's coroutine, so args must not be read after
    // this line.
    QCoro::Task<void> showing = showNimboWorkerChecks(this, std::move(args));
    co_await std::move(showing);
}

// Needs neither the registry nor a folder test of its own: the viewer gets the Worker, the
// channels, possibly null, and the clock. The Worker is moved because this is its last use.
QCoro::Task<void> NimboSettingsPage::openWorkerLogs(NimboWorker worker)
{
    QCoro::Task<void> showing =
        showNimboLogViewer(this, {.worker = std::move(worker), .channels = m_args.channels, .clock = m_args.clock});
    co_await std::move(showing);
}

} // namespace vellora
