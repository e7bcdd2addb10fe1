/*
 * Answers from the build settings' constants, decoded as UTF-8, without ever suspending.
 */
#include "core/package_info.h"

#include "vellora/build_settings.h"

namespace vellora {

QCoro::Task<PackageInfo> BuildPackageInfoReader::read()
{
    co_return PackageInfo{QString::fromUtf8(build::version), QString::fromUtf8(build::buildNumber)};
}

} // namespace vellora
