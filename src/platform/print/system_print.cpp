/*
 * Sends an HTML page to the host over a method channel and maps each kind of answer to a plain
 * return or to a SystemPrintException.
 */
#include "platform/print/system_print.h"

#include "core/method_channel.h"

#include <QPointer>
#include <QVariantMap>

namespace vellora {

QCoro::Task<void> systemPrintHtml(MethodChannelRegistry &registry, QString html, QString jobName)
{
    const QString unsupported = QStringLiteral("当前平台暂不支持发送到打印机。");
    const QVariantMap arguments{{QStringLiteral("html"), html}, {QStringLiteral("jobName"), jobName}};
    QCoro::Task<MethodResult> calling =
        registry.invoke(QString::fromLatin1(channels::systemPrint), QStringLiteral("printHtml"), QVariant(arguments));
    const MethodResult result = co_await std::move(calling);
    switch (result.kind()) {
    case MethodResult::Kind::Value:
    // A host that answers without a value has succeeded too; the value itself is not read.
    case MethodResult::Kind::Nothing:
        co_return;
    case MethodResult::Kind::NoHandler:
    case MethodResult::Kind::NotImplemented:
        throw SystemPrintException(unsupported);
    case MethodResult::Kind::Error:
        // A handler that reports this code gets the same text as a missing handler; for other
        // codes the host's message goes first.
        if (result.errorCode() == QStringLiteral("UNSUPPORTED"))
            throw SystemPrintException(unsupported);
        throw SystemPrintException(result.errorMessage().isEmpty() ? QStringLiteral("无法打开系统打印。")
                                                                   : result.errorMessage());
    }
}

} // namespace vellora
