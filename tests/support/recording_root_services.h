/*
 * Lets a test drive the app root and read back what it asked of its window, services and
 * home-screen widget. Five of the fakes hold a reference to one shared RootCallLog and append a
 * fixed string for the calls they record, so the order across services shows in a single list.
 * Arguments worth checking go to public members beside it, and other public members set what a
 * fake answers. The view and the widget bridge write no log entries and just keep what they
 * receive. The log must outlive the fakes that refer to it.
 */
#pragma once

#include "app/coordinators.h"
#include "app/pinned_list_content.h"
#include "app/root_services.h"
#include "app/root_view.h"
#include "app/vellora_app.h"
#include "core/async.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

namespace vellora::test {

// What the root asked of the owners it reaches through interfaces, in order ("sync.dispose",
// "review.recordActiveDay", ...). Shared by the fakes below.
struct RootCallLog
{
    // Oldest first, with repeats kept, so both order and number of calls can be checked.
    QStringList calls;

    // Matches whole entries: after "sync.initialize", "sync.dispose", "sync.dispose", counting
    // "sync.dispose" gives 2 and counting "sync" gives 0.
    qsizetype count(const QString &call) const { return calls.count(call); }
};

// The window side without a window: every frame and message is kept.
class HeadlessRootView final : public RootView
{
public:
    void applyFrame(const FrameState &state) override { frames.append(state); }
    void showMessage(const QString &text) override { messages.append(text); }

    // Needs at least one applyFrame() before it. The reference points into `frames`, so a later
    // frame may invalidate it; copy the state to compare across frames.
    const FrameState &lastFrame() const { return frames.last(); }

    QList<FrameState> frames;
    QStringList messages;
};

// Starts, like the real set-up, a save of the to-dos and a workspace reconcile when initialised.
class RecordingSyncCoordinator final : public SyncCoordinator
{
public:
    // The root is needed as well as the log because initialize() calls back into it; it must stay
    // alive as long as this object may be initialised.
    RecordingSyncCoordinator(VelloraApp &root, RootCallLog &log)
        : m_root(root)
        , m_log(log)
    {}

    QCoro::Task<void> initialize() override
    {
        // Noted before the two tasks start, so this entry precedes whatever they cause to be
        // logged. Neither is awaited: initialize() having finished does not mean that the save or
        // the reconcile has.
        note(QStringLiteral("sync.initialize"));
        startDetached(m_root._persistTodos(), QStringLiteral("Saving after the sync set-up"));
        startDetached(m_root._reconcileAccountWorkspace(), QStringLiteral("Reconciling after the sync set-up"));
        co_return;
    }
    void dropBackends() override { note(QStringLiteral("sync.dropBackends")); }
    bool canQueueTodoChanges() const override { return canQueue; }
    QCoro::Task<void> queueTodoChanges(TodoSyncChanges changes) override
    {
        // Runs before the batch is stored or logged, so a callback that looks at `queued` sees
        // just the earlier batches.
        if (onQueue)
            onQueue(changes);
        queued.append(changes);
        // note() returns void, so co_return runs it and then completes the task. A QCoro task
        // starts when called, so the entry is there even if the caller never awaits.
        co_return note(QStringLiteral("sync.queueTodoChanges"));
    }
    QCoro::Task<void> synchronizeNow() override { co_return note(QStringLiteral("sync.synchronizeNow")); }
    QCoro::Task<void> reconcileAccountWorkspace() override { co_return note(QStringLiteral("sync.reconcile")); }
    QCoro::Task<void> queueCategoriesSync() override { co_return note(QStringLiteral("sync.queueCategories")); }
    QCoro::Task<void> queueNimboWorkersSync() override { co_return note(QStringLiteral("sync.queueWorkers")); }
    QCoro::Task<void> queueTodoUserTemplatesSync() override { co_return note(QStringLiteral("sync.queueTemplates")); }
    QCoro::Task<void> ingestWeChatCallback(QUrl uri) override
    {
        // The log entry carries no link; the links are kept here in order of arrival.
        weChatLinks.append(uri);
        co_return note(QStringLiteral("sync.weChatCallback"));
    }
    QCoro::Task<void> completePendingWeChatWebRedirect() override
    {
        co_return note(QStringLiteral("sync.weChatRedirect"));
    }
    void dispose() override
    {
        // From here on canQueueTodoChanges() answers false, even if the test had switched it on.
        canQueue = false;
        note(QStringLiteral("sync.dispose"));
    }

    bool canQueue = false;
    QList<TodoSyncChanges> queued;
    std::function<void(const TodoSyncChanges &)> onQueue;
    QList<QUrl> weChatLinks;

private:
    void note(const QString &call) { m_log.calls.append(call); }
    VelloraApp &m_root;
    RootCallLog &m_log;
};

// Hand-offs go to `handOffs` and not to the shared log, so their order against logged calls is not
// recorded.
class RecordingNimboCoordinator final : public NimboCoordinator
{
public:
    explicit RecordingNimboCoordinator(RootCallLog &log)
        : m_log(log)
    {}

    bool hasLocalRunnableWorkers() const override { return localWorkers; }
    // Keeps each hand-off (the to-do's title and the Worker's name, "-" for none) and answers
    // `queueAnswer`.
    QCoro::Task<QString> queueTask(Todo todo, std::optional<NimboWorker> worker) override
    {
        // "Buy milk" for a Worker named Ada becomes "Buy milk:Ada", without one "Buy milk:-". A
        // colon in the title is not escaped, so compare whole entries.
        handOffs.append(todo.title + u':' + (worker ? worker->name : QStringLiteral("-")));
        co_return queueAnswer;
    }
    QCoro::Task<void> consumeMailboxResults() override { co_return note(QStringLiteral("nimbo.consume")); }
    QCoro::Task<void> checkInterruptTimeouts() override { co_return note(QStringLiteral("nimbo.interrupts")); }
    void forgetPublishedPresence() override { note(QStringLiteral("nimbo.forgetPresence")); }
    void dispose() override { note(QStringLiteral("nimbo.dispose")); }

    bool localWorkers = false;
    QStringList handOffs;
    // Read when queueTask() runs, so set it before the hand-off; a null string until then.
    QString queueAnswer;

private:
    void note(const QString &call) { m_log.calls.append(call); }
    RootCallLog &m_log;
};

class RecordingReminderService final : public TodoReminderService
{
public:
    explicit RecordingReminderService(RootCallLog &log)
        : m_log(log)
    {}

    QCoro::Task<void> sync(TodoSnapshot todos) override
    {
        // Overwritten by each sync; the number of syncs is in the log.
        lastSynced = todos;
        co_return note(QStringLiteral("reminders.sync"));
    }
    void setNotificationTexts(const ReminderNotificationTexts &value) override
    {
        texts.append(value);
        note(QStringLiteral("reminders.texts"));
    }
    QCoro::Task<bool> ensurePermissions() override
    {
        note(QStringLiteral("reminders.permissions"));
        // The request is logged whatever the answer; set `permitted` to false to play a user who
        // refuses.
        co_return permitted;
    }

    QCoro::Task<void> showNimboResult(QString title, QString body, QString todoId) override
    {
        nimboResults.append({title, body, todoId});
        co_return note(QStringLiteral("reminders.nimboResult"));
    }
    // The user taps a notification that carries this payload.
    void tap(const QString &payload) const { deliverTap(payload); }

    bool permitted = true;
    // Title, body and to-do id of each Nimbo result shown.
    QList<QStringList> nimboResults;
    TodoSnapshot lastSynced;
    QList<ReminderNotificationTexts> texts;

private:
    void note(const QString &call) { m_log.calls.append(call); }
    RootCallLog &m_log;
};

class RecordingMailbox final : public MailboxService
{
public:
    explicit RecordingMailbox(RootCallLog &log)
        : m_log(log)
    {}

    QCoro::Task<void> load() override { co_return note(QStringLiteral("mailbox.load")); }
    QCoro::Task<void> pullRemote() override { co_return note(QStringLiteral("mailbox.pullRemote")); }
    void setSystemMailSource(const std::optional<SyncBackendConfig> &config) override
    {
        // Empty both before the first call and after a call that clears the source; a
        // "mailbox.source" entry in the log tells the two apart.
        source = config;
        note(QStringLiteral("mailbox.source"));
    }
    void dispose() override { note(QStringLiteral("mailbox.dispose")); }

    std::optional<SyncBackendConfig> source;

private:
    void note(const QString &call) { m_log.calls.append(call); }
    RootCallLog &m_log;
};

// These calls carry no arguments, so the log entries are the whole record.
class RecordingAppReview final : public AppReviewService
{
public:
    explicit RecordingAppReview(RootCallLog &log)
        : m_log(log)
    {}

    QCoro::Task<void> init() override { co_return note(QStringLiteral("review.init")); }
    QCoro::Task<void> recordActiveDay() override { co_return note(QStringLiteral("review.recordActiveDay")); }
    QCoro::Task<void> onNimboTaskCompleted() override { co_return note(QStringLiteral("review.nimboCompleted")); }
    void dispose() override { note(QStringLiteral("review.dispose")); }

private:
    void note(const QString &call) { m_log.calls.append(call); }
    RootCallLog &m_log;
};

// A bridge of a platform that has a home-screen widget: keeps what it was handed.
class RecordingPinnedListBridge final : public PinnedListWidgetBridge
{
public:
    bool publishes() const override { return true; }
    QCoro::Task<void> publish(PinnedListContent content) override
    {
        // Nothing is logged, so the size of `published` is the number of publishes, and its last
        // element the newest content.
        published.append(std::move(content));
        co_return;
    }

    QList<PinnedListContent> published;
};

} // namespace vellora::test
