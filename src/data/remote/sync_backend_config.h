#pragma once

#include "core/account_region.h"
#include "core/enum_names.h"

#include <QString>

#include <optional>

namespace vellora {

// The backend flavour, a build setting.
enum class SyncBackendKind { pocketbase, cloudbase };

template<>
struct EnumNames<SyncBackendKind>
{
    static constexpr std::u16string_view type = u"SyncBackendKind";
    static constexpr std::array<std::u16string_view, 2> names{u"pocketbase", u"cloudbase"};
};

// The first kind of that name; pocketbase for any other text.
SyncBackendKind syncBackendKindFromName(QStringView name);

// The PocketBase base address of each account region. The app uses the build's; tests point both
// at a server on loopback.
struct SyncBackendAddresses
{
    // Points both regions at one server at run time (someone running their own vellora-server).
    static constexpr const char *kServerUrlVariable = "VELLORA_SERVER_URL";

    QString international{};
    QString china{};

    // The build's addresses, or the address in VELLORA_SERVER_URL (trimmed, one trailing "/"
    // removed) for both regions when that is set.
    static SyncBackendAddresses fromBuild();
    const QString &forRegion(AccountRegion region) const;
};

// What a CloudBase client is created for: the environment id, the region and a third value.
struct CloudBaseEnvironment
{
    QString envId{};
    QString region{};
    QString extra{};

    // The three values joined by "|": one shared client per key.
    QString key() const;
};

// The backend configuration of one account region.
struct SyncBackendConfig
{
    QString kindName{};
    QString baseUrl{};
    QString cloudbaseEnvId{};
    QString cloudbaseRegion{};
    QString cloudbaseExtra{};

    static SyncBackendConfig
    forAccountRegion(AccountRegion region, const SyncBackendAddresses &addresses = SyncBackendAddresses::fromBuild());

    SyncBackendKind kind() const { return syncBackendKindFromName(kindName); }
    bool isConfigured() const { return !baseUrl.isEmpty(); }
    // The name the account state uses in its status texts.
    QString displayName() const { return QStringLiteral("PocketBase"); }
    CloudBaseEnvironment cloudBaseEnvironment() const { return {cloudbaseEnvId, cloudbaseRegion, cloudbaseExtra}; }
};

// The app store's storefront country, used only to guess the account region. No app store serves
// this platform, so there is never one.
struct AppStorefrontCountry
{
    static std::optional<QString> readCode() { return std::nullopt; }
};

} // namespace vellora
