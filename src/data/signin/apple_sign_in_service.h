#pragma once

#include "core/method_channel.h"

#include <QCoroTask>

#include <QString>

#include <optional>

namespace vellora {

// An Apple credential and the name parts Apple shares on the first sign-in.
struct AppleSignInResult
{
    QString identityToken;
    std::optional<QString> givenName{};
    std::optional<QString> familyName{};
};

// Asks the host for Sign in with Apple over "com.rovanto.vellora/apple_sign_in". This platform has
// no Sign in with Apple of its own: the host answers "authorization-error", and without a host
// handler the fallback fails the same way.
class AppleSignInService
{
public:
    // The registry must outlive the service.
    explicit AppleSignInService(MethodChannelRegistry &channels);

    // Fails with AppleSignInCanceledException when the user cancels, StateError otherwise.
    QCoro::Task<AppleSignInResult> authenticate();

private:
    MethodChannelRegistry &m_channels;
};

} // namespace vellora
