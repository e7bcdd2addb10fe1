#pragma once

#include "core/method_channel.h"

namespace vellora::runner {

// Handler of the Apple sign-in channel. This platform has no Sign in with Apple: "authenticate"
// answers the error "authorization-error" with "当前平台不支持 Apple 登录。"; any other method is
// not implemented.
MethodHandler makeAppleSignInHandler();

} // namespace vellora::runner
