#pragma once

#include "app/root_services.h"

#include <memory>

namespace vellora {

class BackendClients;
class Clock;
class MailboxController;
class PreferencesStore;

// The root's mailbox: the MailboxController, with the system mails pulled from the account's
// PocketBase backend through the root's clients (a new source each time one is set).
class RootMailbox final : public MailboxService
{
public:
    RootMailbox(PreferencesStore &preferences, const Clock &clock, BackendClients &clients);
    ~RootMailbox() override;

    QCoro::Task<void> load() override;
    QCoro::Task<void> pullRemote() override;
    void setSystemMailSource(const std::optional<SyncBackendConfig> &config) override;
    void switchOwner(const QString &ownerId) override;
    QCoro::Task<void> receiveAccountSignedIn(QString userId, QString accountLabel) override;
    void dispose() override;
    MailboxController &controller() const { return *m_controller; }

private:
    BackendClients &m_clients;
    std::unique_ptr<MailboxController> m_controller;
};

} // namespace vellora
