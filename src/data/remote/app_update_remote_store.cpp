/*
 * Reads this installation's build number through a PackageInfoReader and strips an added multiple
 * of 1000.
 */
#include "data/remote/app_update_remote_store.h"

#include "core/package_info.h"

namespace vellora {

int logicalBuildNumber(int n)
{
    if (n < 1000)
        return n;
    // The four ranges don't overlap, so one at most matches: 4007 passes k = 1 to 3 and gives 7 at
    // k = 4.
    for (int k = 1; k <= 4; ++k) {
        if (n >= k * 1000 && n <= k * 1000 + 999)
            return n - k * 1000;
    }
    return n;
}

QCoro::Task<AppLocalBuild> AppLocalBuild::fromPackageInfo(PackageInfoReader &reader)
{
    QCoro::Task<PackageInfo> reading = reader.read();
    const PackageInfo info = co_await std::move(reading);
    bool ok = false;
    int number = info.buildNumber.toInt(&ok, 10);
    if (!ok)
        number = 0;
    co_return AppLocalBuild{vellora::logicalBuildNumber(number)};
}

} // namespace vellora
