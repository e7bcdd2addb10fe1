/*
 * Runs a workspace's task queue as plain files: each mailbox has an inbox and a running folder of
 * ".task" files and a control folder of flags, and heartbeat files in the root mailbox tell which
 * Workers are alive. enqueue is the main path: it refuses a task held by a live Worker, clears
 * older copies and flags of the same id, then writes the new task file. Nearly all other methods
 * walk listMailboxes, so root and session mailboxes are treated alike. The coroutines await only
 * one another, so the file work runs on the calling thread. Nothing is cached; each call reads the
 * folders afresh.
 */
#include "data/nimbo/nimbo_worker_service.h"

#include "core/errors.h"
#include "core/text.h"
#include "data/nimbo/nimbo_conversation_index.h"
#include "data/nimbo/nimbo_mailbox_files.h"
#include "domain/nimbo/nimbo_text_codec.h"
#include "domain/todo/todo_clipboard_text.h"

#include <array>

namespace vellora {

namespace {

// 300 seconds, in the microseconds that isLive compares.
constexpr qint64 s_liveHeartbeatMicros = 300LL * 1000000;
const QString s_taskSuffix = QStringLiteral(".task");
// The inbox is read before the running folder, so a task that moves from one to the other in
// between is listed twice rather than missed.
constexpr std::array<bool, 2> s_inboxThenRunning{false, true};

// The name must end with the suffix; it is cut by length and not compared. "a1.task" has 7
// characters, the suffix 5, which leaves "a1".
QString withoutSuffix(const QString &name, const QString &suffix)
{
    return name.first(name.size() - suffix.size());
}

// The heartbeat a file holds: none when missing, blank or not a time.
std::optional<DateTime> readHeartbeatFile(const QString &path)
{
    const std::optional<QByteArray> bytes = nimbo_files::read(path);
    if (!bytes)
        return std::nullopt;
    const QString text = trimText(nimbo_text::lenientUtf8(*bytes));
    if (text.isEmpty())
        return std::nullopt;
    return DateTime::tryParse(text);
}

// The Worker a task file names; none when it names none or cannot be read (it then counts as
// held by whoever writes "worker.heartbeat").
std::optional<QString> taskOwnerWorkerId(const QString &taskFile)
{
    try {
        const std::optional<QByteArray> bytes = nimbo_files::read(taskFile);
        if (!bytes)
            return std::nullopt;
        return NimboMailboxProtocol::decodeTaskWorkerId(nimbo_text::lenientUtf8(*bytes));
    } catch (const StateError &) {
        return std::nullopt;
    }
}

// The heartbeat that keeps a task of `ownerId` alive: its own, else the legacy one.
std::optional<DateTime> liveHeartbeatFor(const QString &workspacePath, const std::optional<QString> &ownerId)
{
    const QString root = NimboSessionMailbox::workspaceRoot(workspacePath);
    // An own heartbeat settles the matter even when it is old: the legacy file is consulted only
    // if the own one is missing or unreadable as a time. Unlike readWorkerHeartbeat, this does not
    // ask whether other Workers have heartbeats.
    if (const std::optional<QString> usable = sanitizedNimboWorkerId(ownerId)) {
        if (std::optional<DateTime> own = readHeartbeatFile(root + u'/' + nimboWorkerHeartbeatFileName(*usable)))
            return own;
    }
    return readHeartbeatFile(root + u'/' + nimboLegacyHeartbeatFileName());
}

// Tells whether the root mailbox serves more Workers than this one. Only the names count, so a
// Worker that stopped long ago but left its file still makes this true.
bool hasOtherWorkerHeartbeat(const QString &rootFolder, const QString &workerId)
{
    const QString own = nimboWorkerHeartbeatFileName(workerId);
    for (const QString &name : nimbo_files::fileNames(rootFolder, u".heartbeat")) {
        if (name.startsWith(u"worker.") && name != own && name != nimboLegacyHeartbeatFileName())
            return true;
    }
    return false;
}

// Task ids in a folder; with a usable Worker id, only the tasks that name it or no one.
QStringList listTaskIds(const QString &folder, const std::optional<QString> &workerId)
{
    const std::optional<QString> usable = sanitizedNimboWorkerId(workerId);
    QStringList ids;
    for (const QString &name : nimbo_files::fileNames(folder, s_taskSuffix)) {
        // Without a usable id the task files are not opened at all and every task is listed. With
        // one, a file whose owner cannot be read is kept, so a task naming no one shows up for
        // each Worker.
        if (usable) {
            const std::optional<QString> owner = taskOwnerWorkerId(folder + u'/' + name);
            if (owner && *owner != *usable)
                continue;
        }
        ids.append(withoutSuffix(name, s_taskSuffix));
    }
    return ids;
}

// The mailboxes where the task waits or runs, else the root mailbox.
QList<NimboSessionMailbox> controlTargetMailboxes(const QString &workspacePath, const QString &taskId)
{
    QList<NimboSessionMailbox> targets;
    const QList<NimboSessionMailbox> mailboxes = NimboWorkerService::listMailboxes(workspacePath);
    for (const NimboSessionMailbox &mailbox : mailboxes) {
        // One condition for both folders, so a mailbox that holds the task in each is still added
        // once.
        if (nimbo_files::exists(mailbox.runningPath() + u'/' + taskId + s_taskSuffix)
            || nimbo_files::exists(mailbox.inboxPath() + u'/' + taskId + s_taskSuffix))
            targets.append(mailbox);
    }
    // Relies on listMailboxes putting the root mailbox first and never returning an empty list.
    // The result therefore has at least one mailbox, and a flag for a task found nowhere still
    // gets written.
    if (targets.isEmpty())
        targets.append(mailboxes.first());
    return targets;
}

// The trimmed id when it may become part of a file name.
std::optional<QString> usableTaskId(const QString &taskId)
{
    // Ids become part of paths that are written and deleted, so the callers do nothing when this
    // gives none.
    QString trimmed = trimText(taskId);
    if (!isPlainNimboTaskId(trimmed))
        return std::nullopt;
    return trimmed;
}

} // namespace

NimboWorkerService::NimboWorkerService(const Clock &clock)
    : m_clock(clock)
{}

std::optional<QString> NimboWorkerService::sanitizedWorkerId(const std::optional<QString> &workerId)
{
    return sanitizedNimboWorkerId(workerId);
}

QString NimboWorkerService::workerHeartbeatFileName(const QString &workerId)
{
    return nimboWorkerHeartbeatFileName(workerId);
}

// The root mailbox is always the first entry, whether or not its folder exists;
// controlTargetMailboxes depends on that. Session mailboxes follow, one for each folder under
// "sessions", with the session id decoded from the folder name and left unset when it comes out
// blank.
QList<NimboSessionMailbox> NimboWorkerService::listMailboxes(const QString &workspacePath)
{
    QList<NimboSessionMailbox> mailboxes{NimboSessionMailbox::forWorkspace(workspacePath)};
    const QString sessions = mailboxes.first().directoryPath + QStringLiteral("/sessions");
    // Symlinked folders are passed over: the application only ever makes real ones here, and one
    // pointing elsewhere would have results deleted and logs read outside the workspace.
    for (const QString &segment : nimbo_files::folderNames(sessions)) {
        mailboxes.append(NimboSessionMailbox{sessions + u'/' + segment,
                                             trimmedOrNone(NimboSessionMailbox::decodeSessionSegment(segment))});
    }
    return mailboxes;
}

// The mailbox folder is made before the folders inside it. Callers also use this on mailboxes
// found on disk, so it has to stay harmless for folders that are already there.
void NimboWorkerService::ensureMailbox(const NimboSessionMailbox &mailbox)
{
    nimbo_files::makeFolder(mailbox.directoryPath);
    for (const QString &folder : NimboSessionMailbox::folderNames())
        nimbo_files::makeFolder(mailbox.directoryPath + u'/' + folder);
}

void NimboWorkerService::ensureRootMailbox(const QString &workspacePath)
{
    ensureMailbox(NimboSessionMailbox::forWorkspace(workspacePath));
    nimbo_files::makeFolder(NimboConversationIndex::directoryPath(workspacePath));
}

// Must give the same path that enqueueTodo writes, because enqueue hands it to the policy that
// picks the copies to discard. A change to the naming belongs in both places.
QString NimboWorkerService::pendingTaskFilePath(const QString &workspacePath, const QString &taskId,
                                                const std::optional<QString> &sessionId)
{
    return NimboSessionMailbox::forWorkspace(workspacePath, sessionId).inboxPath() + u'/' + taskId + s_taskSuffix;
}

// Finished subtasks are left out, so the agent is given only what is still open. A list note of
// nothing but blanks counts as no note and gets no label.
QString NimboWorkerService::noteForEnqueue(const Todo &todo, const QString &listNote)
{
    QStringList openSubtasks;
    for (const TodoSubtask &subtask : todo.subtasks) {
        if (!subtask.completed)
            openSubtasks.append(subtask.title);
    }
    const QString trimmedListNote = trimText(listNote);
    std::optional<QString> listText;
    if (!trimmedListNote.isEmpty())
        listText = QStringLiteral("分类备注：") + trimmedListNote;
    return formatTodoClipboardText(QString(), openSubtasks, todo.note, listText);
}

// Answers rejectRunning without touching a file when a live Worker holds the task. Otherwise the
// old traces go first and the new file is written last, so no cleaning step can take away the file
// just queued. If a step throws, the later ones do not run, and the task may then be cleared but
// not queued.
QCoro::Task<NimboEnqueueDecision> NimboWorkerService::enqueue(QString workspacePath, NimboEnqueueRequest request)
{
    // Copied out because request is moved into enqueueTodo at the end. The id is checked before
    // anything is read, as it becomes a file name.
    const QString taskId = request.todo.id;
    if (!isPlainNimboTaskId(taskId))
        throw StateError(QStringLiteral("The to-do id %1 cannot name a task file").arg(taskId));

    // Copies of this task in all mailboxes, since an earlier run may have queued it under another
    // session.
    QList<NimboOutstandingExecution> copies;
    QCoro::Task<QList<NimboOutstandingExecution>> reading = readOutstandingExecutions(workspacePath);
    const QList<NimboOutstandingExecution> outstanding = co_await std::move(reading);
    for (const NimboOutstandingExecution &execution : outstanding) {
        if (execution.taskId == taskId)
            copies.append(execution);
    }
    // Decided before the first deletion, so a refused request leaves the queue as it was.
    QCoro::Task<QSet<QString>> readingHeld = readRunningTaskIdsHeldByLiveWorkers(workspacePath);
    const QSet<QString> held = co_await std::move(readingHeld);
    if (NimboEnqueuePolicy::decide(taskId, held) == NimboEnqueueDecision::rejectRunning)
        co_return NimboEnqueueDecision::rejectRunning;

    const QString pending = pendingTaskFilePath(workspacePath, taskId, request.resumeSessionId);
    const QList<NimboOutstandingExecution> stale = NimboEnqueuePolicy::copiesToDiscard(pending, copies);
    // Which copies are stale is up to the policy; it is given the path about to be written so that
    // it can tell that one from the rest.
    for (const NimboOutstandingExecution &copy : stale) {
        QCoro::Task<void> discarding = discardOutstandingExecution(copy);
        co_await std::move(discarding);
    }
    // Looks at the running folders again and checks the owner's heartbeat for each file, so a copy
    // whose Worker has come alive since the check above is kept.
    QCoro::Task<void> discardingRunning = discardRunningTask(workspacePath, taskId);
    co_await std::move(discardingRunning);
    // Flags are named by task id, so an interrupt or steer note left from an earlier run would
    // otherwise apply to the new one.
    QCoro::Task<void> clearing = clearTaskControls(workspacePath, taskId);
    co_await std::move(clearing);
    QCoro::Task<void> writing = enqueueTodo(workspacePath, std::move(request));
    co_await std::move(writing);
    co_return NimboEnqueueDecision::enqueue;
}

QCoro::Task<void> NimboWorkerService::enqueueTodo(QString workspacePath, NimboEnqueueRequest request)
{
    // Refers into the request parameter, which the coroutine owns, so it stays valid for the whole
    // body.
    const Todo &todo = request.todo;
    // Checked here as well, since this method can be called without going through enqueue.
    if (!isPlainNimboTaskId(todo.id))
        throw StateError(QStringLiteral("The to-do id %1 cannot name a task file").arg(todo.id));
    // The session to resume decides the mailbox, so the task lands under that session's folder and
    // not in the root inbox.
    const NimboSessionMailbox mailbox = NimboSessionMailbox::forWorkspace(workspacePath, request.resumeSessionId);
    ensureMailbox(mailbox);

    const QString listName = trimText(request.listName);
    NimboMailboxTask task;
    task.taskId = todo.id;
    task.title = todo.title;
    task.note = noteForEnqueue(todo, request.listNote);
    // A list without a name falls back to the category's id.
    task.category = listName.isEmpty() ? todo.categoryId : listName;
    task.agentProvider = request.provider;
    task.createdAt = m_clock.now();
    task.systemPrompt = request.systemPrompt;
    task.resumeSessionId = request.resumeSessionId;
    task.conversationId = request.conversationId;
    task.workerId = request.workerId;
    // Written last and atomically, so a Worker watching the inbox does not pick up half a task.
    nimbo_files::writeAtomically(mailbox.inboxPath() + u'/' + todo.id + s_taskSuffix,
                                 NimboMailboxProtocol::encodeTask(task).toUtf8());
    co_return;
}

QCoro::Task<QList<NimboOutstandingExecution>> NimboWorkerService::readOutstandingExecutions(QString workspacePath)
{
    QList<NimboOutstandingExecution> executions;
    for (const NimboSessionMailbox &mailbox : listMailboxes(workspacePath)) {
        for (const bool running : s_inboxThenRunning) {
            const QString folder = running ? mailbox.runningPath() : mailbox.inboxPath();
            for (const QString &name : nimbo_files::fileNames(folder, s_taskSuffix)) {
                const QString path = folder + u'/' + name;
                // The owner is read from the file after the folder was listed. If the file has
                // gone by then the entry stays, with no Worker named.
                executions.append(NimboOutstandingExecution{
                    .taskId = withoutSuffix(name, s_taskSuffix),
                    .path = path,
                    .workerId = taskOwnerWorkerId(path),
                    .running = running,
                });
            }
        }
    }
    co_return executions;
}

QCoro::Task<void> NimboWorkerService::discardOutstandingExecution(NimboOutstandingExecution execution)
{
    nimbo_files::remove(execution.path);
    co_return;
}

// No heartbeat means not live. The limit itself still counts: a heartbeat of 12:00:00 is live at
// 12:05:00 exactly and no longer a microsecond later. The difference is negative for a future
// time, which is below the limit.
bool NimboWorkerService::isLive(const std::optional<DateTime> &heartbeat) const
{
    // A heartbeat in the future counts as live.
    return heartbeat && heartbeat->microsecondsTo(m_clock.now()) <= s_liveHeartbeatMicros;
}

// Goes from the task file to the Worker it names and from there to that Worker's heartbeat. A file
// naming no one is judged by the legacy heartbeat.
bool NimboWorkerService::taskOwnerIsLive(const QString &workspacePath, const QString &taskFile) const
{
    return isLive(liveHeartbeatFor(workspacePath, taskOwnerWorkerId(taskFile)));
}

// A set, so a task running in two mailboxes appears once; one live holder is enough to put it in,
// even if another copy is abandoned.
QCoro::Task<QSet<QString>> NimboWorkerService::readRunningTaskIdsHeldByLiveWorkers(QString workspacePath)
{
    QSet<QString> held;
    for (const NimboSessionMailbox &mailbox : listMailboxes(workspacePath)) {
        const QString folder = mailbox.runningPath();
        for (const QString &name : nimbo_files::fileNames(folder, s_taskSuffix)) {
            if (taskOwnerIsLive(workspacePath, folder + u'/' + name))
                held.insert(withoutSuffix(name, s_taskSuffix));
        }
    }
    co_return held;
}

QCoro::Task<void> NimboWorkerService::discardRunningTask(QString workspacePath, QString taskId)
{
    const std::optional<QString> id = usableTaskId(taskId);
    if (!id)
        co_return;
    for (const NimboSessionMailbox &mailbox : listMailboxes(workspacePath)) {
        const QString path = mailbox.runningPath() + u'/' + *id + s_taskSuffix;
        // Only abandoned copies are removed. Taking the file from under a live Worker would let
        // the same task run twice.
        if (nimbo_files::exists(path) && !taskOwnerIsLive(workspacePath, path))
            nimbo_files::remove(path);
    }
}

QCoro::Task<void> NimboWorkerService::clearTaskControls(QString workspacePath, QString taskId)
{
    QCoro::Task<void> interrupt = clearInterruptRequest(workspacePath, taskId);
    co_await std::move(interrupt);
    QCoro::Task<void> steer = clearSteerRequest(workspacePath, taskId);
    co_await std::move(steer);
}

QCoro::Task<NimboMailboxSnapshot> NimboWorkerService::readMailboxSnapshot(QString workspacePath,
                                                                          std::optional<QString> workerId)
{
    NimboMailboxSnapshot snapshot;
    for (const NimboSessionMailbox &mailbox : listMailboxes(workspacePath)) {
        // Both lists are gathered over all mailboxes and narrowed to the Worker when its id is
        // usable. The heartbeat below is for the same id, so the three parts describe one Worker.
        snapshot.runningTaskIds += listTaskIds(mailbox.runningPath(), workerId);
        snapshot.inboxTaskIds += listTaskIds(mailbox.inboxPath(), workerId);
    }
    QCoro::Task<std::optional<DateTime>> reading = readWorkerHeartbeat(workspacePath, workerId);
    snapshot.heartbeatAt = co_await std::move(reading);
    co_return snapshot;
}

// Tries the Worker's own file, then the legacy one. With w1 asked for, no file of its own and one
// from w2 present, the answer is none, so w1 is not shown as alive on another's heartbeat. Without
// a usable id only the legacy file is read.
QCoro::Task<std::optional<DateTime>> NimboWorkerService::readWorkerHeartbeat(QString workspacePath,
                                                                             std::optional<QString> workerId)
{
    const QString root = NimboSessionMailbox::workspaceRoot(workspacePath);
    if (const std::optional<QString> usable = sanitizedNimboWorkerId(workerId)) {
        if (std::optional<DateTime> own = readHeartbeatFile(root + u'/' + nimboWorkerHeartbeatFileName(*usable)))
            co_return own;
        // The legacy file then belongs to some other worker of the workspace.
        if (hasOtherWorkerHeartbeat(root, *usable))
            co_return std::nullopt;
    }
    co_return readHeartbeatFile(root + u'/' + nimboLegacyHeartbeatFileName());
}

NimboWorkerStatusDescription NimboWorkerService::describeWorkerStatus(const NimboMailboxSnapshot &snapshot) const
{
    return NimboWorkerStatusDescription::fromMailboxSnapshot(snapshot, m_clock.now());
}

// Leaves the note as a flag file in the control folder of each mailbox holding the task. The file
// name depends on the task id alone, so a second note replaces one still lying there. A blank note
// or an unusable id does nothing.
QCoro::Task<void> NimboWorkerService::steerTask(QString workspacePath, QString taskId, QString note)
{
    const std::optional<QString> id = usableTaskId(taskId);
    const QString text = trimText(note);
    if (!id || text.isEmpty())
        co_return;
    for (const NimboSessionMailbox &mailbox : controlTargetMailboxes(workspacePath, *id)) {
        // Needed because the target may be the root fallback, whose folders need not exist yet.
        ensureMailbox(mailbox);
        nimbo_files::writeAtomically(mailbox.controlPath() + u'/' + NimboSessionMailbox::steerFlagName(*id),
                                     text.toUtf8());
    }
}

QCoro::Task<void> NimboWorkerService::requestInterrupt(QString workspacePath, QString taskId)
{
    const std::optional<QString> id = usableTaskId(taskId);
    if (!id)
        co_return;
    // Taken once before the loop, so all the flags of one request carry the same time, in UTC.
    const QByteArray requestedAt = m_clock.now().toUtc().toIso8601().toUtf8();
    for (const NimboSessionMailbox &mailbox : controlTargetMailboxes(workspacePath, *id)) {
        ensureMailbox(mailbox);
        nimbo_files::writeAtomically(mailbox.controlPath() + u'/' + NimboSessionMailbox::interruptFlagName(*id),
                                     requestedAt);
    }
}

QCoro::Task<void> NimboWorkerService::clearSteerRequest(QString workspacePath, QString taskId)
{
    const std::optional<QString> id = usableTaskId(taskId);
    if (!id)
        co_return;
    // Goes through all mailboxes, not just those that hold the task now: a flag may lie where the
    // task was earlier or in the root fallback.
    for (const NimboSessionMailbox &mailbox : listMailboxes(workspacePath))
        nimbo_files::remove(mailbox.controlPath() + u'/' + NimboSessionMailbox::steerFlagName(*id));
}

QCoro::Task<void> NimboWorkerService::clearInterruptRequest(QString workspacePath, QString taskId)
{
    const std::optional<QString> id = usableTaskId(taskId);
    if (!id)
        co_return;
    // All mailboxes again, for the same reason as in clearSteerRequest.
    for (const NimboSessionMailbox &mailbox : listMailboxes(workspacePath))
        nimbo_files::remove(mailbox.controlPath() + u'/' + NimboSessionMailbox::interruptFlagName(*id));
}

// Recovers the ids from the flag names alone; the time inside is not read. The set merges flags
// that requestInterrupt wrote to several mailboxes for one task.
QCoro::Task<QSet<QString>> NimboWorkerService::readInterruptRequestedTaskIds(QString workspacePath)
{
    static const QString suffix = QStringLiteral(".interrupt");
    QSet<QString> ids;
    for (const NimboSessionMailbox &mailbox : listMailboxes(workspacePath)) {
        for (const QString &name : nimbo_files::fileNames(mailbox.controlPath(), u"")) {
            const QString trimmed = trimText(name);
            // "a1.interrupt" gives a1, while a file named just ".interrupt" is skipped, as it
            // would give an empty id.
            if (trimmed.endsWith(suffix) && trimmed.size() > suffix.size())
                ids.insert(withoutSuffix(trimmed, suffix));
        }
    }
    co_return ids;
}

} // namespace vellora
