#pragma once

#include "app/coordinators.h"
#include "app/root_services.h"
#include "platform/notification_permission.h"

#include <memory>

namespace vellora {

class SettingsController;

// The do-nothing forms of the owners later work builds, wired until then: no sync stack, no Nimbo
// loops, no notifications, no review prompt, no app links. Each keeps the root's
// contract (completes at once, never fails).

// Without a sync stack the WeChat sign-in links still reach the account state: a callback goes to
// its WeChat sign-in service, and a pending one is completed once the settings have loaded.
class IdleSyncCoordinator final : public SyncCoordinator
{
public:
    explicit IdleSyncCoordinator(SettingsController &settings)
        : m_settings(settings)
    {}

    QCoro::Task<void> initialize() override;
    void dropBackends() override {}
    bool canQueueTodoChanges() const override { return false; }
    QCoro::Task<void> queueTodoChanges(TodoSyncChanges changes) override;
    QCoro::Task<void> synchronizeNow() override;
    QCoro::Task<void> reconcileAccountWorkspace() override;
    QCoro::Task<void> queueCategoriesSync() override;
    QCoro::Task<void> queueNimboWorkersSync() override;
    QCoro::Task<void> queueTodoUserTemplatesSync() override;
    QCoro::Task<void> ingestWeChatCallback(QUrl uri) override;
    QCoro::Task<void> completePendingWeChatWebRedirect() override;
    void dispose() override {}

private:
    SettingsController &m_settings;
};

class IdleNimboCoordinator final : public NimboCoordinator
{
public:
    bool hasLocalRunnableWorkers() const override { return false; }
    QCoro::Task<void> consumeMailboxResults() override;
    QCoro::Task<void> checkInterruptTimeouts() override;
    void forgetPublishedPresence() override {}
    void dispose() override {}
};

// Schedules nothing yet, but already answers whether the desktop would show reminders.
class IdleReminderService final : public TodoReminderService
{
public:
    explicit IdleReminderService(std::unique_ptr<NotificationPermission> permission);

    QCoro::Task<void> sync(TodoSnapshot todos) override;
    void setNotificationTexts(const ReminderNotificationTexts &texts) override { m_texts = texts; }
    QCoro::Task<bool> ensurePermissions() override;
    const ReminderNotificationTexts &notificationTexts() const { return m_texts; }

private:
    std::unique_ptr<NotificationPermission> m_permission;
    ReminderNotificationTexts m_texts;
};

class IdleAppReview final : public AppReviewService
{
public:
    QCoro::Task<void> init() override;
    QCoro::Task<void> recordActiveDay() override;
    QCoro::Task<void> onNimboTaskCompleted() override;
    void dispose() override {}
};

class NoAppLinks final : public AppLinkSource
{
public:
    QCoro::Task<std::optional<QUrl>> initialLink() override;
    void listen(std::function<void(const QUrl &)>) override {}
    void stop() override {}
};

} // namespace vellora
