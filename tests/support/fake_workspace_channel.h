#pragma once

#include "core/method_channel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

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
                            [this](MethodCall call) -> QCoro::Task<MethodResult> {
                                m_calls.append(call);
                                const auto reply = m_replies.constFind(call.method);
                                co_return reply == m_replies.constEnd() ? MethodResult::nothing() : reply.value()(call);
                            });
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
