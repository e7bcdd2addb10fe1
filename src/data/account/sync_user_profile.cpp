/*
 * Reads the server's provider answer with strict typing and judges e-mail addresses by their
 * trimmed text.
 */
#include "data/account/sync_user_profile.h"

#include "core/text.h"

namespace vellora {

namespace {

bool strictFlag(const Json &object, const char *key)
{
    const auto found = object.find(key);
    // The type test comes before the read, because reading a text or number as a boolean would
    // throw; so 1 gives false.
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

SyncAuthProviders SyncAuthProviders::fromJson(const Json &value)
{
    if (!value.is_object())
        return {};
    // Filled by position: the order must follow the member declarations, and as every member is a
    // bool, a swap would still compile.
    return {strictFlag(value, "apple"),          strictFlag(value, "google"),
            strictFlag(value, "wechat"),         strictFlag(value, "hasOwnEmail"),
            strictFlag(value, "canUnlinkApple"), strictFlag(value, "canUnlinkGoogle"),
            strictFlag(value, "canUnlinkWeChat")};
}

bool isPrivateRelayEmail(const QString &email)
{
    return trimText(email).toLower().endsWith(QLatin1String("@privaterelay.appleid.com"));
}

bool hasOwnEmail(const std::optional<QString> &email)
{
    const QString trimmed = trimText(email.value_or(QString()));
    return trimmed.contains(u'@') && !isPrivateRelayEmail(trimmed);
}

} // namespace vellora
