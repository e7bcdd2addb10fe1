#pragma once

#include <QCoroTask>

#include <QString>

#include <stdexcept>

namespace vellora {

class MethodChannelRegistry;

// A print failure with the text shown to the user.
class SystemPrintException : public std::runtime_error
{
public:
    explicit SystemPrintException(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {}

    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Hands an HTML page to the host's print channel and completes once the print dialog closed
// (printed or cancelled). Throws SystemPrintException: printing unavailable (no handler, or
// "UNSUPPORTED"), or the host's error message ("无法打开系统打印。" when it has none).
QCoro::Task<void> systemPrintHtml(MethodChannelRegistry &registry, QString html, QString jobName);

} // namespace vellora
