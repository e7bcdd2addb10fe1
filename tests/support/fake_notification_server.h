#pragma once

#include "core/errors.h"
#include "platform/notification_permission.h"
#include "platform/notifications/notification_server.h"

#include <QCoroFuture>

#include <QFuture>
#include <QList>
#include <QPromise>

#include <memory>
#include <utility>

namespace vellora::test {

// A notification server in the process: records what it is asked to show, gives its own ids,
// can be gone (every call then fails) and lets a test click a notification.
class FakeNotificationServer final : public NotificationServer
{
public:
    struct Shown
    {
        quint32 id = 0;
        DesktopNotification notification;
    };

    QCoro::Task<QStringList> capabilities() override
    {
        ++capabilityCalls;
        if (holdCapabilities) {
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            QFuture<void> released = gate->future();
            m_held.append(gate);
            co_await released;
        }
        if (!running)
            throw StateError(QStringLiteral("no notification server"));
        co_return serverCapabilities;
    }

    // Answers the capability requests held so far.
    void releaseCapabilities()
    {
        holdCapabilities = false;
        const auto held = std::exchange(m_held, {});
        for (const auto &gate : held)
            gate->finish();
    }

    QCoro::Task<quint32> notify(DesktopNotification notification) override
    {
        if (!running)
            throw StateError(QStringLiteral("no notification server"));
        const quint32 id = notification.replacesId != 0 ? notification.replacesId : m_nextId++;
        shown.append({id, std::move(notification)});
        co_return id;
    }

    void click(quint32 id, const QString &actionKey = QStringLiteral("default"))
    {
        Q_EMIT actionInvoked(id, actionKey);
    }

    bool running = true;
    // While set, capabilities() answers only when released.
    bool holdCapabilities = false;
    QStringList serverCapabilities{QStringLiteral("actions"), QStringLiteral("body")};
    int capabilityCalls = 0;
    QList<Shown> shown;

private:
    quint32 m_nextId = 1;
    QList<std::shared_ptr<QPromise<void>>> m_held;
};

// A permission that counts its requests and, while held, answers only when released.
class HeldNotificationPermission final : public NotificationPermission
{
public:
    QCoro::Task<bool> request() override
    {
        ++requests;
        if (!held)
            co_return answer;
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        QFuture<bool> answered = promise->future();
        m_waiting.append(promise);
        co_return co_await answered;
    }

    // Answers every request that waits.
    void release()
    {
        held = false;
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto &promise : waiting) {
            promise->addResult(answer);
            promise->finish();
        }
    }

    bool answer = true;
    bool held = false;
    int requests = 0;

private:
    QList<std::shared_ptr<QPromise<bool>>> m_waiting;
};

} // namespace vellora::test
