#pragma once

#include <QCoroTask>

#include <QString>

namespace vellora {

// The application's version and build number as the platform reports them.
struct PackageInfo
{
    QString version;
    QString buildNumber;
};

// Where the version and build number come from. The about page, the review prompt and the local
// build all read through one reader, so tests can make it slow or failing.
class PackageInfoReader
{
public:
    virtual ~PackageInfoReader() = default;

    virtual QCoro::Task<PackageInfo> read() = 0;
};

// The build settings' version and build number: this platform has no package manifest to ask.
class BuildPackageInfoReader final : public PackageInfoReader
{
public:
    QCoro::Task<PackageInfo> read() override;
};

} // namespace vellora
