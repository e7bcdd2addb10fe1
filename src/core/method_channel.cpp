#include "core/method_channel.h"

#include "core/logging.h"

namespace vellora {

MethodResult MethodResult::error(QString code, QString message, QVariant details)
{
    MethodResult result(Kind::Error, std::move(details));
    result.m_errorCode = std::move(code);
    result.m_errorMessage = std::move(message);
    return result;
}

void MethodChannelRegistry::setHandler(const QString &channel, MethodHandler handler)
{
    m_handlers.insert(channel, std::move(handler));
}

void MethodChannelRegistry::removeHandler(const QString &channel)
{
    m_handlers.remove(channel);
}

bool MethodChannelRegistry::hasHandler(const QString &channel) const
{
    return m_handlers.contains(channel);
}

QCoro::Task<MethodResult> MethodChannelRegistry::invoke(QString channel, QString method, QVariant arguments)
{
    const auto it = m_handlers.constFind(channel);
    if (it == m_handlers.constEnd())
        co_return MethodResult::noHandler();
    // Copied so that a handler replaced during the call finishes with the one it started with.
    const MethodHandler handler = it.value();
    try {
        // Named steps rather than one expression: g++ 12 destroys temporaries of a co_await
        // full-expression too early.
        MethodCall call{method, std::move(arguments)};
        QCoro::Task<MethodResult> pending = handler(std::move(call));
        MethodResult result = co_await std::move(pending);
        co_return result;
    } catch (const std::exception &error) {
        qCWarning(lcChannel).noquote() << channel << method << "handler failed:" << QString::fromUtf8(error.what());
        co_return MethodResult::error(QStringLiteral("exception"), QString::fromUtf8(error.what()));
    }
}

} // namespace vellora
