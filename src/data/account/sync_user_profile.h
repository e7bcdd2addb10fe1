#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace vellora {

// The signed-in user as the account state shows it; the empty profile (no id) means signed out.
struct SyncUserProfile
{
    std::optional<QString> id{};
    // Only an own address: none for an Apple relay address or none at all.
    std::optional<QString> email{};
    // The nickname; may be empty.
    std::optional<QString> name{};

    bool isSignedIn() const { return id && !id->isEmpty(); }
    bool operator==(const SyncUserProfile &) const = default;
};

// The providers of the signed-in account, named like the keys of the server's answer. All false
// stands for "no known providers".
struct SyncAuthProviders
{
    bool apple = false;
    bool google = false;
    bool wechat = false;
    bool hasOwnEmail = false;
    bool canUnlinkApple = false;
    bool canUnlinkGoogle = false;
    bool canUnlinkWeChat = false;

    // A flag is true only when its value is the JSON boolean true; a missing key, null, a text or
    // a number gives false.
    static SyncAuthProviders fromJson(const Json &value);
    bool operator==(const SyncAuthProviders &) const = default;
};

// The address ends in "@" and the domain of Apple's private e-mail relay (any case, blanks around
// ignored): what Sign in with Apple hands out when the user hides the own address.
bool isPrivateRelayEmail(const QString &email);

// The trimmed text (none counts as empty) contains an "@" and is not a relay address.
bool hasOwnEmail(const std::optional<QString> &email);

} // namespace vellora
