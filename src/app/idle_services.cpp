/*
 * Answers the root's requests with tasks that mostly finish at once and change nothing, so the
 * root can await them like working ones. Two paths do real work: WeChat sign-in links go on to the
 * settings controller, and the question about notifications goes to the permission object.
 */
#include "app/idle_services.h"

#include "app/pinned_list_content.h"
#include "application/state/settings_controller.h"
#include "core/logging.h"

namespace vellora {

QCoro::Task<void> IdleSyncCoordinator::initialize()
{
    co_return;
}

QCoro::Task<void> IdleSyncCoordinator::queueTodoChanges(TodoSyncChanges)
{
    co_return;
}

QCoro::Task<void> IdleSyncCoordinator::synchronizeNow()
{
    co_return;
}

QCoro::Task<void> IdleSyncCoordinator::reconcileAccountWorkspace()
{
    co_return;
}

QCoro::Task<void> IdleSyncCoordinator::queueCategoriesSync()
{
    co_return;
}

QCoro::Task<void> IdleSyncCoordinator::queueNimboWorkersSync()
{
    co_return;
}

QCoro::Task<void> IdleSyncCoordinator::queueTodoUserTemplatesSync()
{
    co_return;
}

QCoro::Task<void> IdleSyncCoordinator::ingestWeChatCallback(QUrl uri)
{
    // QCoro tasks start eagerly, so the service has the link before the caller gets the task back.
    m_settings.weChatSignInService().completeDesktopCallback(uri);
    co_return;
}

QCoro::Task<void> IdleSyncCoordinator::completePendingWeChatWebRedirect()
{
    // A failed sign-in is logged and ends here, so whoever awaits this task goes on as after a
    // success. The bool result is dropped too.
    try {
        QCoro::Task<bool> completing = m_settings.completeWeChatWebRedirectIfPresent();
        co_await std::move(completing);
    } catch (const std::exception &error) {
        // The sign-in page offers WeChat again; nothing else waits on this.
        qCInfo(lcAccount).noquote() << "A pending WeChat sign-in did not complete:" << QString::fromUtf8(error.what());
    }
}

QCoro::Task<void> IdleNimboCoordinator::consumeMailboxResults()
{
    co_return;
}

QCoro::Task<void> IdleNimboCoordinator::checkInterruptTimeouts()
{
    co_return;
}

IdleReminderService::IdleReminderService(std::unique_ptr<NotificationPermission> permission)
    : m_permission(std::move(permission))
{}

QCoro::Task<void> IdleReminderService::sync(TodoSnapshot)
{
    co_return;
}

QCoro::Task<bool> IdleReminderService::ensurePermissions()
{
    // Without a permission object nobody can be asked, so the answer is false.
    if (!m_permission)
        co_return false;
    auto asking = m_permission->request();
    co_return co_await std::move(asking);
}

QCoro::Task<void> IdleAppReview::init()
{
    co_return;
}

QCoro::Task<void> IdleAppReview::recordActiveDay()
{
    co_return;
}

QCoro::Task<void> IdleAppReview::onNimboTaskCompleted()
{
    co_return;
}

QCoro::Task<std::optional<QUrl>> NoAppLinks::initialLink()
{
    co_return std::nullopt;
}

} // namespace vellora
