#pragma once

#include <QCoroTask>

namespace vellora {

class PackageInfoReader;

// The platform's build number may carry an added 1000 to 4000; this takes it away again: 1007 and
// 4007 give 7, while numbers below 1000 and from 5000 on stay as they are.
int logicalBuildNumber(int n);

// The build of this installation. No update check exists; the about page only reads it.
struct AppLocalBuild
{
    int logicalBuildNumber = 0;

    // The reader's build number as a decimal integer (anything else counts as 0), made logical.
    // A failing reader passes its error on.
    static QCoro::Task<AppLocalBuild> fromPackageInfo(PackageInfoReader &reader);
};

} // namespace vellora
