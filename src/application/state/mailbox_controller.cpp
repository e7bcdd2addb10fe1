/*
 * Keeps one owner's mailbox in memory and changes it through coroutines. A change first waits for
 * the load, then asks MailboxData for the next state, which is empty when there is nothing to
 * change; otherwise apply replaces the state, announces it and saves it. Callers share the running
 * load through the promise in m_loading, and a generation number plus the owner tell an outdated
 * load from the current one. Since the owner can change at any suspension, code that is tied to an
 * owner compares it again after waiting.
 */
#include "application/state/mailbox_controller.h"

#include "core/async.h"
#include "core/logging.h"

#include <QCoroFuture>

#include <QPointer>
#include <QPromise>

namespace vellora {

MailboxController::MailboxController(PreferencesStore &preferences, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_store(std::make_shared<MailLocalStore>(preferences, clock))
    , m_clock(clock)
    , m_owner(kGuestOwner.toString())
{}

MailboxController::~MailboxController()
{
    // Coroutines in ensureLoaded may still wait for this promise; finishing it lets them go on to
    // their QPointer check instead of staying suspended.
    settleLoading();
}

void MailboxController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

void MailboxController::settleLoading()
{
    // The promise is dropped once finished, so a second call does nothing and a set m_loading
    // means that a load is under way.
    if (m_loading) {
        m_loading->finish();
        m_loading.reset();
    }
}

QCoro::Task<void> MailboxController::load()
{
    QPointer<MailboxController> self(this);
    const QString owner = m_owner;
    // If load 2 starts while load 1 is reading, load 1 finds 1 against 2 when it resumes and
    // leaves without touching the state or the newer promise.
    const quint64 generation = ++m_loadGeneration;
    // Whoever waits for an earlier load now waits for this one.
    settleLoading();
    auto loading = std::make_shared<QPromise<void>>();
    loading->start();
    m_loading = loading;
    std::optional<MailboxData> read;
    try {
        QCoro::Task<MailboxData> reading = m_store->load(owner);
        read = co_await std::move(reading);
    } catch (const std::exception &error) {
        qCWarning(lcMail) << "The mailbox could not be loaded:" << error.what();
    }
    // A later load, or a switch to another owner, has taken over: this one's result would revert
    // whatever happened since.
    if (!self || generation != m_loadGeneration || owner != m_owner)
        co_return;
    if (read)
        m_data = std::move(*read);
    // Set even when reading failed, with m_data left as it was; otherwise the loop in ensureLoaded
    // would start one load after another. It also has to precede settleLoading, so that woken
    // waiters find it true.
    m_loaded = true;
    settleLoading();
    notify();
}

QCoro::Task<bool> MailboxController::ensureLoaded()
{
    QPointer<MailboxController> self(this);
    // A loop, because a wake-up does not prove success: the load may have been replaced by a newer
    // one, in which case the waiter joins that one.
    while (!m_loaded) {
        if (!m_loading) {
            startDetached(load(), QStringLiteral("Loading the mailbox"));
            // The store may have answered at once.
            if (m_loaded || !m_loading)
                continue;
        }
        // The future is held locally because m_loading can be reset or replaced during the wait.
        QFuture<void> waiting = m_loading->future();
        co_await waiting;
        if (!self)
            co_return false;
    }
    co_return true;
}

QCoro::Task<void> MailboxController::switchOwner(QString owner)
{
    // The same owner is loaded again if its mailbox is not loaded yet.
    if (owner == m_owner && m_loaded)
        co_return;
    m_owner = std::move(owner);
    m_loaded = false;
    // Emptied before the notification, so views do not show the previous owner's mails while the
    // new ones load.
    m_data = MailboxData{};
    notify();
    QCoro::Task<void> loading = load();
    co_await std::move(loading);
}

QCoro::Task<int> MailboxController::receiveAll(QList<SystemMailDraft> drafts)
{
    if (drafts.isEmpty())
        co_return 0;
    const DateTime now = m_clock.now();
    QList<MailMessage> mails;
    for (const SystemMailDraft &draft : drafts) {
        MailMessage mail;
        // The id is built from account and template alone; the params play no part in it.
        mail.id = MailMessage::localId(draft.account, draft.mailTemplate);
        mail.category = mailCategoryForTemplate(draft.mailTemplate);
        mail.createdAt = now;
        mail.mailTemplate = draft.mailTemplate;
        mail.params = draft.params;
        mails.append(std::move(mail));
    }
    // No owner is given, so the mails go to whichever mailbox is current once loading is done.
    QCoro::Task<int> adding = addMails(std::move(mails), std::nullopt);
    co_return co_await std::move(adding);
}

QCoro::Task<bool> MailboxController::receive(SystemMailTemplate mailTemplate, QMap<QString, QString> params,
                                             QString account)
{
    QCoro::Task<int> receiving = receiveAll({SystemMailDraft{mailTemplate, std::move(params), std::move(account)}});
    co_return co_await std::move(receiving) > 0;
}

QCoro::Task<int> MailboxController::addMails(QList<MailMessage> mails, std::optional<QString> owner)
{
    QCoro::Task<bool> waiting = ensureLoaded();
    if (!co_await std::move(waiting))
        co_return 0;
    // Checked after the wait, during which switchOwner may have run; mails of another owner are
    // dropped.
    if (owner && *owner != m_owner)
        co_return 0;
    std::optional<MailboxData> next = m_data.receiveAll(mails);
    if (!next)
        co_return 0;
    // Measured before apply replaces m_data. It is the net growth: going from 10 to 12 messages
    // returns 2, whatever the number of mails passed in.
    const int growth = static_cast<int>(next->messages.size() - m_data.messages.size());
    QCoro::Task<void> applying = apply(std::move(*next));
    co_await std::move(applying);
    co_return growth;
}

QCoro::Task<int> MailboxController::pullRemote()
{
    if (!m_source || m_owner == kGuestOwner || m_pulling)
        co_return 0;
    QPointer<MailboxController> self(this);
    const QString owner = m_owner;
    // A shared copy keeps the source alive during the pull even if m_source is replaced.
    const std::shared_ptr<SystemMailRemoteSource> source = m_source;
    QCoro::Task<bool> waiting = ensureLoaded();
    // m_pulling is tested again because two calls can both wait for the same load; the first to
    // resume sets the flag and the second gives up.
    if (!co_await std::move(waiting) || m_pulling || owner != m_owner)
        co_return 0;
    m_pulling = true;
    notify();
    int added = 0;
    try {
        QCoro::Task<SystemMailPull> pulling = source->pull();
        SystemMailPull pull = co_await std::move(pulling);
        // A result that arrives after an owner switch is discarded. addMails gets the owner too,
        // as it may have to wait again itself.
        if (self && pull.supported && !pull.mails.isEmpty() && owner == m_owner) {
            QCoro::Task<int> adding = addMails(std::move(pull.mails), owner);
            added = co_await std::move(adding);
        }
    } catch (const std::exception &error) {
        qCWarning(lcMail).noquote() << QStringLiteral("系统邮件拉取失败：") + QString::fromUtf8(error.what());
    }
    if (!self)
        co_return added;
    // Reached after a failed pull as well, since the exception was caught; a flag left set would
    // block every later pull.
    m_pulling = false;
    notify();
    co_return added;
}

QCoro::Task<void> MailboxController::markRead(QString id, bool read)
{
    QCoro::Task<bool> waiting = ensureLoaded();
    if (!co_await std::move(waiting))
        co_return;
    // Without a next state, neither a notification nor a write follows.
    if (std::optional<MailboxData> next = m_data.markRead(id, read, m_clock.now())) {
        QCoro::Task<void> applying = apply(std::move(*next));
        co_await std::move(applying);
    }
}

QCoro::Task<void> MailboxController::markAllRead()
{
    QCoro::Task<bool> waiting = ensureLoaded();
    if (!co_await std::move(waiting))
        co_return;
    if (std::optional<MailboxData> next = m_data.markAllRead(m_clock.now())) {
        QCoro::Task<void> applying = apply(std::move(*next));
        co_await std::move(applying);
    }
}

QCoro::Task<int> MailboxController::deleteMails(QSet<QString> ids)
{
    QCoro::Task<bool> waiting = ensureLoaded();
    if (!co_await std::move(waiting))
        co_return 0;
    std::optional<MailboxData> next = m_data.deleteMails(ids);
    if (!next)
        co_return 0;
    // Counted before next is moved into apply, which also overwrites m_data.
    const int removed = static_cast<int>(m_data.messages.size() - next->messages.size());
    QCoro::Task<void> applying = apply(std::move(*next));
    co_await std::move(applying);
    co_return removed;
}

QCoro::Task<int> MailboxController::clearRead()
{
    QCoro::Task<bool> waiting = ensureLoaded();
    if (!co_await std::move(waiting))
        co_return 0;
    std::optional<MailboxData> next = m_data.clearRead();
    if (!next)
        co_return 0;
    const int removed = static_cast<int>(m_data.messages.size() - next->messages.size());
    QCoro::Task<void> applying = apply(std::move(*next));
    co_await std::move(applying);
    co_return removed;
}

QCoro::Task<void> MailboxController::apply(MailboxData next)
{
    // Memory changes and views are told before the save, so they need not wait for the store.
    m_data = std::move(next);
    notify();
    QCoro::Task<void> saving = persist(m_owner);
    co_await std::move(saving);
}

QCoro::Task<void> MailboxController::persist(QString owner)
{
    // The state right after this change, under the owner it belongs to; the store outlives the
    // controller for a save still queued when it goes.
    const MailboxData data = m_data;
    const std::shared_ptr<MailLocalStore> store = m_store;
    QCoro::Task<AsyncGate::Pass> entering = m_saves.enter();
    // The pass stays in scope until the coroutine ends, so it is held throughout the save.
    const AsyncGate::Pass pass = co_await std::move(entering);
    try {
        QCoro::Task<void> saving = store->save(owner, data);
        co_await std::move(saving);
    } catch (const std::exception &error) {
        // A failed save is only logged. The change stays in memory, and the next save writes the
        // whole mailbox again.
        qCWarning(lcMail).noquote() << QStringLiteral("邮箱保存失败：") + QString::fromUtf8(error.what());
    }
}

} // namespace vellora
