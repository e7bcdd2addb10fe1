/*
 * Keeps a table of coming to-do reminders and shows them as desktop notifications when their time
 * is reached. sync, cancel and the reminders switch change m_pending, and rearm then sets the one
 * timer for the earliest entry; onWake takes out what is due, rearms and starts a deliver for
 * each. Reminders and Nimbo results both go through show, which keeps the server's id so that a
 * later notice replaces the earlier one and a tap finds its to-do. sync, cancel and show may
 * outlive the service while they wait, so they check a QPointer before they touch members again.
 */
#include "platform/notifications/desktop_reminder_service.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/logging.h"
#include "platform/notifications/todo_reminder_policy.h"

#include <QCoroFuture>

#include <QPointer>

#include <algorithm>

namespace vellora {

// How a notice shows: reminders are alarms, Nimbo results come quietly.
struct NoticeStyle
{
    // The freedesktop specification defines this hint as a byte, hence uchar: 1 is normal and 2 is
    // critical.
    uchar urgency = 1;
    // Hints about sound only; show copies them into the notification and adds the urgency.
    QVariantMap sound{};
};

namespace {

const NoticeStyle &reminderPresentation()
{
    static const NoticeStyle presentation{2, {{QStringLiteral("sound-name"), QStringLiteral("alarm-clock-elapsed")}}};
    return presentation;
}

const NoticeStyle &nimboPresentation()
{
    static const NoticeStyle presentation{1, {{QStringLiteral("suppress-sound"), true}}};
    return presentation;
}

// The reminder must lie strictly after `now`: one due at this very instant is not scheduled again.
bool qualifies(const Todo &todo, const DateTime &now)
{
    return !todo.deletedAt && todo.status != TodoStatus::completed && todo.status != TodoStatus::archived
           && todo.reminderAt && todo.reminderAt->isAfter(now);
}

} // namespace

DesktopReminderService::DesktopReminderService(std::unique_ptr<NotificationServer> server,
                                               std::unique_ptr<NotificationPermission> permission, const Clock &clock,
                                               Timers &timers, QObject *parent)
    : QObject(parent)
    , m_server(std::move(server))
    , m_permission(std::move(permission))
    , m_clock(clock)
    , m_timers(timers)
    , m_zone(QTimeZone::utc())
{
    Q_ASSERT(m_server);
    connect(m_server.get(), &NotificationServer::actionInvoked, this, &DesktopReminderService::onActionInvoked);
}

DesktopReminderService::~DesktopReminderService() = default;

// --- Start-up ------------------------------------------------------------------------------------

QCoro::Task<void> DesktopReminderService::ensureInitialized()
{
    // The server is asked once for all callers: those who come during a start wait on the same
    // future, and a failure reaches each of them as a StateError.
    if (m_initialized)
        co_return;
    QFuture<QString> done;
    if (m_initializing) {
        done = m_initializing->future();
    } else {
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        done = promise->future();
        // Stored before initialize is started, because initialize compares it with its own promise
        // and clears it, and it may do so before startDetached returns. The local `done` keeps the
        // result reachable after that.
        m_initializing = promise;
        startDetached(initialize(std::move(promise)), QStringLiteral("Starting the notifications"));
    }
    // An empty text means success. Nothing after this wait uses a member, so the service may be
    // gone by then.
    const QString failure = co_await done;
    if (!failure.isEmpty())
        throw StateError(failure);
}

// Holds the promise itself, so the waiters are released even when the service is destroyed during
// the question. They then get an empty result and notice the loss by their own checks.
QCoro::Task<void> DesktopReminderService::initialize(std::shared_ptr<QPromise<QString>> done)
{
    QPointer<DesktopReminderService> self(this);
    configureLocalTimeZone();
    QString failure;
    try {
        auto asking = m_server->capabilities();
        const QStringList capabilities = co_await std::move(asking);
        if (self) {
            m_capabilities = capabilities;
            m_initialized = true;
        }
    } catch (const std::exception &error) {
        failure = exceptionText(error);
        // An empty text would count as success in ensureInitialized, so a failure needs some
        // words.
        if (failure.isEmpty())
            failure = QStringLiteral("the notification server did not answer");
    }
    // Forgotten either way: a failed start is tried again at the next use.
    if (self && m_initializing == done)
        m_initializing.reset();
    // Comes after the members are set: a resumed waiter finds m_initialized and the capabilities
    // in place or, after a failure, can begin a new start instead of joining this one.
    done->addResult(failure);
    done->finish();
}

void DesktopReminderService::configureLocalTimeZone()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (zone.isValid()) {
        m_zone = zone;
        return;
    }
    // Reminders are instants: they still fire on time, only shown in UTC.
    qCDebug(lcPlatform).noquote()
        << QStringLiteral("本地时区解析失败，回退 UTC：")
               + QStringLiteral("unknown time zone \"%1\"").arg(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    m_zone = QTimeZone::utc();
}

// A start that fails is logged and gives false instead of an exception; having no permission
// object gives false as well.
QCoro::Task<bool> DesktopReminderService::ensurePermissions()
{
    try {
        auto starting = ensureInitialized();
        co_await std::move(starting);
    } catch (const std::exception &error) {
        qCDebug(lcPlatform).noquote() << QStringLiteral("通知服务不可用：") + exceptionText(error);
        co_return false;
    }
    if (!m_permission)
        co_return false;
    auto asking = m_permission->request();
    co_return co_await std::move(asking);
}

// --- Reminders -----------------------------------------------------------------------------------

void DesktopReminderService::setRemindersEnabled(bool enabled)
{
    TodoReminderService::setRemindersEnabled(enabled);
    if (enabled)
        return;
    // A sync still waiting must not schedule what the switch just withdrew.
    ++m_syncGeneration;
    // Switching reminders on again restores nothing; the table fills at the next sync.
    m_pending.clear();
    rearm();
}

QCoro::Task<void> DesktopReminderService::sync(TodoSnapshot todos)
{
    // Syncs interleave at their waits; only the latest one started may change the table.
    const quint64 generation = ++m_syncGeneration;
    QPointer<DesktopReminderService> self(this);
    if (!remindersEnabled()) {
        // The switch is off: nothing waits, and the server need not even answer.
        m_pending.clear();
        rearm();
        co_return;
    }
    try {
        auto starting = ensureInitialized();
        co_await std::move(starting);
        // `self` is tested first, since m_syncGeneration can only be read while the service
        // exists.
        if (!self || generation != m_syncGeneration)
            co_return;

        // One instant judges the whole list. schedule reads the clock again, because time passes
        // during the permission question.
        const DateTime now = m_clock.now();
        struct Due
        {
            QString title;
            DateTime at;
        };
        QStringList order;
        QHash<QString, Due> qualifying;
        for (const Todo &todo : todos) {
            if (!qualifies(todo, now)) {
                withdraw(todo.id);
                continue;
            }
            // An id that qualifies twice is scheduled once: it keeps its first place in `order`,
            // while the later title and time win.
            if (!qualifying.contains(todo.id))
                order.append(todo.id);
            qualifying.insert(todo.id, {todo.title, *todo.reminderAt});
        }
        // To-dos that left the list (an account switch, the cold archive, an import) take their
        // reminders with them.
        QStringList departed;
        // The ids are collected first because withdraw erases from m_pending, which would
        // invalidate the iterator of this loop.
        for (const auto &[id, reminder] : m_pending) {
            if (!qualifying.contains(reminder.todoId))
                departed.append(reminder.todoId);
        }
        for (const QString &todoId : std::as_const(departed))
            withdraw(todoId);
        // Armed before the next wait, so that reminders still in the table fire on time while the
        // permission is being asked.
        rearm();
        if (qualifying.isEmpty())
            co_return;

        // Asked on every sync that has something to schedule; the answer changes nothing here.
        auto asking = ensurePermissions();
        co_await std::move(asking);
        if (!self || generation != m_syncGeneration)
            co_return;
        for (const QString &todoId : std::as_const(order)) {
            const Due &due = qualifying[todoId];
            schedule(todoId, due.title, due.at);
        }
        rearm();
    } catch (const std::exception &error) {
        qCDebug(lcPlatform).noquote() << QStringLiteral("同步待办闹钟失败：") + exceptionText(error);
    }
}

QCoro::Task<void> DesktopReminderService::cancel(QString todoId)
{
    QPointer<DesktopReminderService> self(this);
    try {
        auto starting = ensureInitialized();
        co_await std::move(starting);
        if (!self)
            co_return;
        // The start may have taken a while; the entry is looked up only now, and a to-do without
        // one is no error.
        withdraw(todoId);
        rearm();
    } catch (const std::exception &error) {
        qCDebug(lcPlatform).noquote() << QStringLiteral("撤销待办闹钟失败：") + exceptionText(error);
    }
}

void DesktopReminderService::schedule(const QString &todoId, const QString &title, const DateTime &at)
{
    // Passed while the permission was asked: withdrawn, not shown late.
    if (!at.isAfter(m_clock.now())) {
        withdraw(todoId);
        return;
    }
    const int id = notificationIdForTodo(todoId);
    // The id is derived from the to-do's id, so scheduling again overwrites the entry. Arming is
    // left to the caller, which does it once after the whole list.
    m_pending[id] = {id, todoId, m_texts.reminderNotificationTitle, title, at};
    qCDebug(lcPlatform).noquote() << "Reminder of" << todoId << "at"
                                  << at.toQDateTime().toTimeZone(m_zone).toString(Qt::ISODate);
}

// Removes only a reminder still to come; a notice already shown stays. The caller must rearm
// afterwards, or the timer keeps the time of the removed entry.
void DesktopReminderService::withdraw(const QString &todoId)
{
    m_pending.erase(notificationIdForTodo(todoId));
}

QList<DesktopReminderService::PendingReminder> DesktopReminderService::pendingReminders() const
{
    QList<PendingReminder> reminders;
    for (const auto &[id, reminder] : m_pending)
        reminders.append(reminder);
    // Sorted by time, with reminders of the same instant left in table order.
    std::stable_sort(reminders.begin(), reminders.end(),
                     [](const PendingReminder &a, const PendingReminder &b) { return a.at < b.at; });
    return reminders;
}

// One timer serves the whole table, so this has to run after every change to m_pending. An empty
// table needs no timer.
void DesktopReminderService::rearm()
{
    if (m_pending.empty()) {
        m_wake.reset();
        return;
    }
    const auto earliest = std::min_element(m_pending.begin(), m_pending.end(),
                                           [](const auto &a, const auto &b) { return a.second.at < b.second.at; });
    // With 1500 microseconds to go the wait is (1500 + 999) / 1000 = 2 milliseconds; an instant 5
    // milliseconds past gives -4, which is raised to 0.
    const qint64 micros = m_clock.now().microsecondsTo(earliest->second.at);
    // Rounded up, so that the wake is never before the instant.
    const qint64 millis = std::clamp<qint64>((micros + 999) / 1000, 0, kLongestWait.count());
    // A reminder further away than kLongestWait causes an early wake: onWake finds nothing due and
    // arms again for the rest.
    m_wake = m_timers.callAfter(std::chrono::milliseconds(millis), [this] { onWake(); });
}

void DesktopReminderService::onWake()
{
    const DateTime now = m_clock.now();
    QList<PendingReminder> due;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.at.isAfter(now)) {
            ++it;
            continue;
        }
        due.append(it->second);
        // erase returns the next entry, so the loop goes on without using the removed one.
        it = m_pending.erase(it);
    }
    // Several can be due in one wake, for example after the computer slept; the earliest is
    // started first.
    std::stable_sort(due.begin(), due.end(),
                     [](const PendingReminder &a, const PendingReminder &b) { return a.at < b.at; });
    // The due entries have left the table, so this arms for a later one. It runs before the
    // deliveries so that a slow server does not hold up the next reminder.
    rearm();
    for (PendingReminder &reminder : due)
        startDetached(deliver(std::move(reminder)), QStringLiteral("Showing a reminder"));
}

// Takes the reminder by value, since its table entry is gone and the coroutine outlives the loop
// in onWake. A failure is logged and the reminder is not tried again.
QCoro::Task<void> DesktopReminderService::deliver(PendingReminder reminder)
{
    try {
        auto showing = show(reminder.todoId, reminder.title, reminder.body, reminder.todoId, reminderPresentation());
        co_await std::move(showing);
    } catch (const std::exception &error) {
        qCDebug(lcPlatform).noquote() << QStringLiteral("待办提醒发送失败：") + exceptionText(error);
    }
}

// --- Notices -------------------------------------------------------------------------------------

QCoro::Task<void> DesktopReminderService::showNimboResult(QString title, QString body, QString todoId)
{
    // The prefix gives the result a key apart from the reminder's, so it replaces an earlier
    // result of the same to-do and not its reminder. Unlike in deliver, a failure reaches the
    // caller.
    auto showing = show(kNimboNoticeKeyPrefix + todoId, title, body, todoId, nimboPresentation());
    co_await std::move(showing);
}

// `style` is a reference held across waits, so it must outlive them; the two presentations above
// are static for that reason.
QCoro::Task<void> DesktopReminderService::show(QString key, QString title, QString body, QString todoId,
                                               const NoticeStyle &style)
{
    QPointer<DesktopReminderService> self(this);
    auto starting = ensureInitialized();
    co_await std::move(starting);
    if (!self)
        co_return;
    const int id = notificationIdForTodo(key);
    DesktopNotification notification;
    // 0 asks for a new notification; another value names the earlier one to replace.
    notification.replacesId = m_shownIds.value(id, 0);
    notification.summary = title;
    // A server that reads markup would take a title's "<" or "&" for markup.
    notification.body = m_capabilities.contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body;
    // Actions are pairs of key and label; servers commonly invoke "default" when the notification
    // itself is clicked.
    notification.actions = {QStringLiteral("default"), m_texts.reminderLinuxDefaultAction};
    notification.hints = style.sound;
    // fromValue keeps the byte type inside the variant; as an int it would go over the bus with
    // another type than the hint requires.
    notification.hints.insert(QStringLiteral("urgency"), QVariant::fromValue(style.urgency));
    auto notifying = m_server->notify(std::move(notification));
    const quint32 serverId = co_await std::move(notifying);
    if (!self)
        co_return;
    // Read again, because another show with the same key may have stored its id during the wait.
    const quint32 previous = m_shownIds.value(id, 0);
    // If 7 was shown before and the server now returns 9, the payload of 7 is dropped and 9 gets
    // its own. With an unchanged id the insert below just overwrites.
    if (previous != 0 && previous != serverId)
        m_payloads.remove(previous);
    m_shownIds.insert(id, serverId);
    m_payloads.insert(serverId, reminderPayloadForTodo(todoId));
}

void DesktopReminderService::onActionInvoked(quint32 serverId, const QString &actionKey)
{
    // show offers no other action, so a different key is not a tap on one of its notices.
    if (actionKey != QLatin1StringView("default"))
        return;
    const auto payload = m_payloads.constFind(serverId);
    // The server tells every client of every notification's actions.
    if (payload == m_payloads.constEnd())
        return;
    deliverTap(*payload);
}

} // namespace vellora
