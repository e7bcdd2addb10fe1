#pragma once

#include "core/date_time.h"
#include "domain/nimbo/nimbo_agent_provider.h"
#include "domain/nimbo/nimbo_enqueue_policy.h"
#include "domain/nimbo/nimbo_execution_run.h"
#include "domain/nimbo/nimbo_mailbox_protocol.h"
#include "domain/nimbo/nimbo_mailbox_snapshot.h"
#include "domain/nimbo/nimbo_outstanding_execution.h"
#include "domain/nimbo/nimbo_session_mailbox.h"
#include "domain/nimbo/nimbo_worker_log.h"
#include "domain/nimbo/nimbo_worker_status_description.h"
#include "domain/todo/todo.h"

#include <QCoroTask>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace vellora {

// What the dispatch hands over to write one to-do into a Worker's mailbox.
struct NimboEnqueueRequest
{
    Todo todo{};
    // The name and note of the to-do's list.
    QString listName{};
    QString listNote{};
    NimboAgentProvider provider = NimboAgentProvider::cursorAgent;
    QString systemPrompt{};
    // The agent session to resume: the task then goes to that session's mailbox.
    std::optional<QString> resumeSessionId{};
    std::optional<QString> conversationId{};
    QString workerId{};
};

// Every file operation of the application on a Worker's ".nimbo" mailboxes: tasks under the
// enqueue policy, what waits and runs, heartbeats and status, interrupt and steer flags, result
// intake, and the execution logs.
//
// Stateless: every operation looks at the folders afresh, so any number of instances may exist.
// Callers run it inside the Worker's workspace access and pass the granted path W. Worker processes
// change the same folders at the same time; everything read here is untrusted input (an agent or
// any program can write anything there). Every file the application writes goes through a
// temporary file in the same folder and a rename. A missing mailbox, folder or file is an empty
// answer; other file-system failures throw StateError.
class NimboWorkerService
{
public:
    explicit NimboWorkerService(const Clock &clock);

    // ---- Mailbox basics ----------------------------------------------------------------------

    // The trimmed id when it is usable in file names ("^[A-Za-z0-9._-]+$"), else none.
    static std::optional<QString> sanitizedWorkerId(const std::optional<QString> &workerId);
    // "worker." + id + ".heartbeat".
    static QString workerHeartbeatFileName(const QString &workerId);
    // The root mailbox, then every real folder in its "sessions" folder, by name.
    static QList<NimboSessionMailbox> listMailboxes(const QString &workspacePath);
    // Creates the mailbox folder and its five folders where missing.
    static void ensureMailbox(const NimboSessionMailbox &mailbox);
    // The root mailbox and its "conversations" folder.
    static void ensureRootMailbox(const QString &workspacePath);
    // Where the task file of a to-do waits when it resumes `sessionId` (none: the root inbox).
    static QString pendingTaskFilePath(const QString &workspacePath, const QString &taskId,
                                       const std::optional<QString> &sessionId);

    // ---- Enqueue -------------------------------------------------------------------------------

    // The task's "note": the open subtasks as "- " lines, the trimmed to-do note, and
    // "分类备注：" + the trimmed list note, as blocks separated by an empty line.
    static QString noteForEnqueue(const Todo &todo, const QString &listNote);
    // The whole enqueue: refuses while a live worker runs the to-do (changing nothing); otherwise
    // deletes the waiting copies elsewhere, a running copy no live worker holds and the task's
    // flags, then writes the task. Throws StateError for a to-do id that cannot be a file name.
    QCoro::Task<NimboEnqueueDecision> enqueue(QString workspacePath, NimboEnqueueRequest request);
    // Writes the task file into the inbox of the mailbox the resume session picks.
    QCoro::Task<void> enqueueTodo(QString workspacePath, NimboEnqueueRequest request);
    // Every task file in every inbox and running folder, inbox before running per mailbox.
    QCoro::Task<QList<NimboOutstandingExecution>> readOutstandingExecutions(QString workspacePath);
    QCoro::Task<void> discardOutstandingExecution(NimboOutstandingExecution execution);
    // Task ids whose running copy belongs to a worker with a heartbeat at most 300 s old.
    QCoro::Task<QSet<QString>> readRunningTaskIdsHeldByLiveWorkers(QString workspacePath);
    // Deletes every running copy of the task whose owner is not live.
    QCoro::Task<void> discardRunningTask(QString workspacePath, QString taskId);
    // The interrupt flag, then the steer flag.
    QCoro::Task<void> clearTaskControls(QString workspacePath, QString taskId);

    // ---- Status --------------------------------------------------------------------------------

    // The Worker's heartbeat and the task ids of all mailboxes that belong to it (with an id,
    // tasks naming another Worker are left out; without one, every task counts).
    QCoro::Task<NimboMailboxSnapshot> readMailboxSnapshot(QString workspacePath,
                                                          std::optional<QString> workerId = std::nullopt);
    // The Worker's own heartbeat; the legacy "worker.heartbeat" only while no other Worker of
    // the workspace writes one of its own.
    QCoro::Task<std::optional<DateTime>> readWorkerHeartbeat(QString workspacePath, std::optional<QString> workerId);
    NimboWorkerStatusDescription describeWorkerStatus(const NimboMailboxSnapshot &snapshot) const;

    // ---- Control flags -------------------------------------------------------------------------

    // In the mailboxes where the task waits or runs, else the root mailbox. A blank note or id
    // writes nothing.
    QCoro::Task<void> steerTask(QString workspacePath, QString taskId, QString note);
    QCoro::Task<void> requestInterrupt(QString workspacePath, QString taskId);
    // In every mailbox; no folder is created.
    QCoro::Task<void> clearSteerRequest(QString workspacePath, QString taskId);
    QCoro::Task<void> clearInterruptRequest(QString workspacePath, QString taskId);
    QCoro::Task<QSet<QString>> readInterruptRequestedTaskIds(QString workspacePath);

    // ---- Results -------------------------------------------------------------------------------

    // A result file holds a few short texts: one larger than this is not read but kept aside, as
    // "<name>.unreadable.<time>" beside it.
    static constexpr qint64 kMaxResultFileBytes = 1024 * 1024;
    // What the intake reads of a run's log, from its end: the agent's answer and closing lines
    // come last, and an agent may write hundreds of megabytes before them.
    static constexpr qint64 kLogTailBytes = 1024 * 1024;

    // Makes the to-do change of one result (and records its run). Throwing stops the intake: that
    // result's file and the ones after it stay for the next intake. A step whose failure must not
    // hold results back (the resume-id store) catches its own errors.
    using ResultApply = std::function<QCoro::Task<void>(NimboMailboxResult)>;
    // Takes in this Worker's results, mailbox by mailbox and file by file (by path): each is
    // decoded, completed from the tail of its log, handed to `apply`, and only then deleted. The
    // files are read and digested on the thread pool, one at a time. A file that cannot be read or
    // processed stays for the next call; one over kMaxResultFileBytes is kept aside. One intake per
    // workspace (by canonical path) at a time: a second call waits for the first (so `apply` must
    // not start another intake of the same workspace). Answers the results applied.
    QCoro::Task<QList<NimboMailboxResult>> consumeResults(QString workspacePath, NimboAgentProvider provider,
                                                          QString workerId, ResultApply apply);
    // The task ids of this Worker's results still waiting, without taking them in.
    QCoro::Task<QSet<QString>> readPendingResultTaskIds(QString workspacePath, NimboAgentProvider provider,
                                                        QString workerId);
    // A result naming a usable Worker id is that Worker's alone; one without is taken by provider
    // (its own, else the one its report shows; unknown counts as a match).
    static bool mailboxResultBelongsTo(const NimboMailboxResult &result, NimboAgentProvider provider,
                                       const QString &workerId);
    // Adds the run of a result to the task's conversation index and gives it back (also, without
    // writing anything, for a task id that cannot be a file name).
    QCoro::Task<NimboExecutionRun> recordConversationRun(NimboAgentProvider provider, NimboMailboxResult result,
                                                         QString workspacePath);

    // ---- Execution logs ------------------------------------------------------------------------

    // The reads and the transcript parsing below run on the thread pool: a session may hold tens of
    // megabytes of logs.
    //
    // Every ".log" file (any letter case) of every mailbox, newest first, without headline and
    // provider.
    QCoro::Task<QList<NimboWorkerLogFile>> listWorkerLogs(QString workspacePath);
    // The logs of the Worker's provider (logs of unknown provider stay), grouped by agent session.
    QCoro::Task<QList<NimboWorkerLogSession>> listWorkerLogSessions(QString workspacePath, NimboAgentProvider provider,
                                                                    QString systemPrompt);
    static QList<NimboWorkerLogSession> groupLogsBySession(const QList<NimboWorkerLogFile> &files);
    // One round per file with a readable transcript, numbered from 1 in time order. Throws
    // StateError "找不到执行日志。" when a file has gone.
    QCoro::Task<QList<NimboWorkerLogRound>> readSessionRounds(NimboWorkerLogSession session);
    // The readable transcript of a log, else its trimmed text. Throws StateError "找不到执行日志。"
    // for a missing file.
    QCoro::Task<QString> readLogTranscript(QString path);

    // Script export and terminal launch live beside this service: exportNimboWorkerScript
    // (nimbo_worker_script_export.h), NimboTerminalLaunch and writeSelectedProvider
    // (nimbo_terminal_launch.h).

private:
    bool isLive(const std::optional<DateTime> &heartbeat) const;
    bool taskOwnerIsLive(const QString &workspacePath, const QString &taskFile) const;

    const Clock &m_clock;
};

} // namespace vellora
