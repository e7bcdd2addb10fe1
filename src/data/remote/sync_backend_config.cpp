/*
 * Turns the build's settings, or one server address from the environment, into the backend
 * configuration of an account region.
 */
#include "data/remote/sync_backend_config.h"

#include "vellora/build_settings.h"

namespace vellora {

SyncBackendKind syncBackendKindFromName(QStringView name)
{
    return enumFromName<SyncBackendKind>(name).value_or(SyncBackendKind::pocketbase);
}

SyncBackendAddresses SyncBackendAddresses::fromBuild()
{
    QString server = qEnvironmentVariable(kServerUrlVariable).trimmed();
    if (server.endsWith(u'/'))
        server.chop(1);
    // A value of just "/" is empty by now and so counts as not set.
    if (!server.isEmpty())
        return {server, server};
    return {QString::fromUtf8(build::backendUrlInternational), QString::fromUtf8(build::backendUrlChina)};
}

const QString &SyncBackendAddresses::forRegion(AccountRegion region) const
{
    return region == AccountRegion::china ? china : international;
}

QString CloudBaseEnvironment::key() const
{
    // The separator keeps the parts distinct: "a" with "bc" gives "a|bc|", while "ab" with "c"
    // gives "ab|c|".
    return envId + u'|' + region + u'|' + extra;
}

SyncBackendConfig SyncBackendConfig::forAccountRegion(AccountRegion region, const SyncBackendAddresses &addresses)
{
    return {QString::fromUtf8(build::backendKind), addresses.forRegion(region),
            QString::fromUtf8(build::cloudBaseEnvId), QStringLiteral("ap-shanghai"), QString()};
}

} // namespace vellora
