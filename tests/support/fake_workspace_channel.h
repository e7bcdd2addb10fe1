#pragma once

#include "core/method_channel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace vellora::test {

// Stands in for the host's workspace channel: records every call and answers each method with
// the reply set for it (nothing by default).
class FakeWorkspaceChannel
{
public:
    explicit FakeWorkspaceChannel(MethodChannelRegistry &registry)
        : m_registry(registry)
    {
        registry.setHandler(QString::fromLatin1(channels::nimboWorkspace),
                            [this](MethodCall call) { return answer(std::move(call)); });
    }

    // Records the call and answers it; for a handler of a test's own that answers later.
    QCoro::Task<MethodResult> answer(MethodCall call)
    {
        m_calls.append(call);
        const auto reply = m_replies.constFind(call.method);
        co_return reply == m_replies.constEnd() ? MethodResult::nothing() : reply.value()(call);
    }
    ~FakeWorkspaceChannel() { m_registry.removeHandler(QString::fromLatin1(channels::nimboWorkspace)); }

    void reply(const QString &method, std::function<MethodResult(const MethodCall &)> answer)
    {
        m_replies.insert(method, std::move(answer));
    }
    void reply(const QString &method, MethodResult answer)
    {
        m_replies.insert(method, [answer](const MethodCall &) { return answer; });
    }

    // Keeps folder grants by Worker id as the host does: "pickWorkspace" grants `nextPick` (none:
    // the user cancels), "clearWorkspace" forgets, "moveWorkspace" hands a draft's grant on,
    // "getWorkspacePath" and "beginAccess" answer the grant ("beginAccess" refuses without one).
    void keepGrants()
    {
        const auto idOf = [](const MethodCall &call, const char *key = "workerId") {
            const QString id = call.arguments.toMap().value(QString::fromLatin1(key)).toString().trimmed();
            return id.isEmpty() ? QStringLiteral("__legacy__") : id;
        };
        reply(QStringLiteral("pickWorkspace"), [this, idOf](const MethodCall &call) {
            if (!nextPick)
                return MethodResult::nothing();
            grants.insert(idOf(call), *nextPick);
            return MethodResult::value(*nextPick);
        });
        reply(QStringLiteral("clearWorkspace"), [this, idOf](const MethodCall &call) {
            grants.remove(idOf(call));
            return MethodResult::nothing();
        });
        reply(QStringLiteral("moveWorkspace"), [this, idOf](const MethodCall &call) {
            const QString from = idOf(call, "fromWorkerId");
            if (!grants.contains(from))
                return MethodResult::error(QStringLiteral("NOT_SELECTED"),
                                           QStringLiteral("请先在设置中选择星砚的工作区。"));
            grants.insert(idOf(call), grants.take(from));
            return MethodResult::nothing();
        });
        reply(QStringLiteral("getWorkspacePath"), [this, idOf](const MethodCall &call) {
            const auto grant = grants.constFind(idOf(call));
            return grant == grants.constEnd() ? MethodResult::nothing() : MethodResult::value(grant.value());
        });
        reply(QStringLiteral("beginAccess"), [this, idOf](const MethodCall &call) {
            const auto grant = grants.constFind(idOf(call));
            if (grant == grants.constEnd())
                return MethodResult::error(QStringLiteral("NOT_SELECTED"),
                                           QStringLiteral("请先在设置中选择星砚的工作区。"));
            return MethodResult::value(grant.value());
        });
    }
    QHash<QString, QString> grants;
    std::optional<QString> nextPick;

    const QList<MethodCall> &calls() const { return m_calls; }
    QStringList methods() const
    {
        QStringList names;
        for (const MethodCall &call : m_calls)
            names.append(call.method);
        return names;
    }

private:
    MethodChannelRegistry &m_registry;
    QHash<QString, std::function<MethodResult(const MethodCall &)>> m_replies;
    QList<MethodCall> m_calls;
};

} // namespace vellora::test
