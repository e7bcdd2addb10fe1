/*
 * Passes the root's mailbox calls on to one owned MailboxController. Loading, pulling and
 * receiving give the caller a task to await, while an owner switch is started detached.
 */
#include "app/root_mailbox.h"

#include "application/state/mailbox_controller.h"
#include "core/async.h"
#include "data/remote/backend_clients.h"

namespace vellora {

RootMailbox::RootMailbox(PreferencesStore &preferences, const Clock &clock, BackendClients &clients)
    : m_clients(clients)
    , m_controller(std::make_unique<MailboxController>(preferences, clock))
{}

// Defined here because destroying the unique_ptr needs the complete MailboxController, which the
// header only declares.
RootMailbox::~RootMailbox() = default;

QCoro::Task<void> RootMailbox::load()
{
    return m_controller->load();
}

QCoro::Task<void> RootMailbox::pullRemote()
{
    QCoro::Task<int> pulling = m_controller->pullRemote();
    co_await std::move(pulling);
}

void RootMailbox::setSystemMailSource(const std::optional<SyncBackendConfig> &config)
{
    // Without a config the controller gets a null source.
    m_controller->setSource(config ? std::make_shared<PocketBaseSystemMailSource>(m_clients, *config) : nullptr);
}

void RootMailbox::switchOwner(const QString &ownerId)
{
    // The switch may still be running when this returns.
    startDetached(m_controller->switchOwner(ownerId), QStringLiteral("Switching the mailbox owner"));
}

QCoro::Task<void> RootMailbox::receiveAccountSignedIn(QString userId, QString accountLabel)
{
    QCoro::Task<bool> receiving = m_controller->receive(SystemMailTemplate::accountSignedIn,
                                                        {{QStringLiteral("account"), accountLabel}}, std::move(userId));
    co_await std::move(receiving);
}

void RootMailbox::dispose()
{
    m_controller->dispose();
}

} // namespace vellora
