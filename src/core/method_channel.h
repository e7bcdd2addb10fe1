#pragma once

#include <QCoroTask>

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

namespace vellora {

// The channels between the application library and its host.
namespace channels {
inline constexpr auto nimboWorkspace = "com.rovanto.vellora/nimbo_workspace";
inline constexpr auto systemPrint = "com.rovanto.vellora/system_print";
inline constexpr auto appleSignIn = "com.rovanto.vellora/apple_sign_in";
inline constexpr auto deviceLocale = "com.rovanto.vellora/device_locale";
} // namespace channels

struct MethodCall
{
    QString method;
    // Values as the standard codec carries them: null, bool, numbers, text, lists, maps.
    QVariant arguments;
};

// The one answer of a call.
class MethodResult
{
public:
    enum class Kind {
        Value,          // a value (which may be null)
        Nothing,        // success without a value
        Error,          // code, message, details
        NotImplemented, // the handler does not know the method
        NoHandler,      // nobody registered the channel; callers fall back as documented
    };

    static MethodResult value(QVariant value) { return MethodResult(Kind::Value, std::move(value)); }
    static MethodResult nothing() { return MethodResult(Kind::Nothing); }
    static MethodResult error(QString code, QString message = {}, QVariant details = {});
    static MethodResult notImplemented() { return MethodResult(Kind::NotImplemented); }
    static MethodResult noHandler() { return MethodResult(Kind::NoHandler); }

    Kind kind() const { return m_kind; }
    bool isSuccess() const { return m_kind == Kind::Value || m_kind == Kind::Nothing; }
    const QVariant &value() const { return m_value; }
    const QString &errorCode() const { return m_errorCode; }
    const QString &errorMessage() const { return m_errorMessage; }
    const QVariant &errorDetails() const { return m_value; }

private:
    explicit MethodResult(Kind kind, QVariant value = {})
        : m_kind(kind)
        , m_value(std::move(value))
    {}

    Kind m_kind;
    QVariant m_value;
    QString m_errorCode;
    QString m_errorMessage;
};

// A handler answers each call exactly once: the coroutine's result is the answer.
using MethodHandler = std::function<QCoro::Task<MethodResult>(MethodCall)>;

// Maps a channel name to the handler the host registered for it. Calls run on the UI thread.
class MethodChannelRegistry
{
public:
    void setHandler(const QString &channel, MethodHandler handler);
    void removeHandler(const QString &channel);
    bool hasHandler(const QString &channel) const;

    // NoHandler when the channel has no handler; a handler that throws answers Error with code
    // "exception".
    QCoro::Task<MethodResult> invoke(QString channel, QString method, QVariant arguments = {});

private:
    QHash<QString, MethodHandler> m_handlers;
};

} // namespace vellora
