/*
 * Answers the Apple sign-in channel on a platform that cannot offer the service. The handler keeps
 * no state and never suspends: the method name alone decides which of two fixed answers a call
 * gets.
 */
#include "runner/apple_sign_in_handler.h"

namespace vellora::runner {

MethodHandler makeAppleSignInHandler()
{
    return [](MethodCall call) -> QCoro::Task<MethodResult> {
        if (call.method != QLatin1String("authenticate"))
            co_return MethodResult::notImplemented();
        co_return MethodResult::error(QStringLiteral("authorization-error"),
                                      QStringLiteral("当前平台不支持 Apple 登录。"),
                                      QStringLiteral("Sign in with Apple is not available on this platform."));
    };
}

} // namespace vellora::runner
