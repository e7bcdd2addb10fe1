/*
 * Tests how a reported build number is turned into the logical one, first on plain integers and
 * then on the text a package reader supplies.
 */
#include "core/package_info.h"
#include "data/remote/app_update_remote_store.h"
#include "support/coro.h"
#include "support/test_main.h"

using namespace vellora;
using namespace vellora::test;

namespace {

// Stands in for the platform's package information: the version is constant and the build number
// is returned as given.
class FixedPackageInfo final : public PackageInfoReader
{
public:
    explicit FixedPackageInfo(QString buildNumber)
        : m_buildNumber(std::move(buildNumber))
    {}

    QCoro::Task<PackageInfo> read() override { co_return PackageInfo{QStringLiteral("1.0.0"), m_buildNumber}; }

private:
    QString m_buildNumber;
};

} // namespace

class AppUpdateRemoteStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void logicalBuildNumber_data()
    {
        QTest::addColumn<int>("reported");
        QTest::addColumn<int>("logical");
        // From 1000 to 4999 the thousands are dropped, so 2999 gives 999 and 4000 gives 0. Values
        // below 1000, negative ones included, and values from 5000 up stay as they are.
        const std::pair<int, int> cases[] = {{7, 7},         {999, 999}, {1000, 0},   {1007, 7},
                                             {2999, 999},    {4000, 0},  {4999, 999}, {5000, 5000},
                                             {12345, 12345}, {-3, -3},   {0, 0}};
        for (const auto &[reported, logical] : cases)
            QTest::addRow("%d", reported) << reported << logical;
    }

    void logicalBuildNumber()
    {
        QFETCH(int, reported);
        QFETCH(int, logical);
        // The qualified name is needed because this test slot has the same name and would hide the
        // function.
        QCOMPARE(vellora::logicalBuildNumber(reported), logical);
    }

    void theLocalBuildParsesTheBuildNumber_data()
    {
        QTest::addColumn<QString>("buildNumber");
        QTest::addColumn<int>("logical");
        QTest::newRow("plain") << QStringLiteral("42") << 42;
        QTest::newRow("with an added thousand") << QStringLiteral("3042") << 42;
        // The whole text has to be a number: "12a" gives 0, not 12.
        QTest::newRow("letters") << QStringLiteral("12a") << 0;
        QTest::newRow("empty") << QString() << 0;
    }

    void theLocalBuildParsesTheBuildNumber()
    {
        QFETCH(QString, buildNumber);
        QFETCH(int, logical);
        FixedPackageInfo reader(buildNumber);
        QCOMPARE(await(AppLocalBuild::fromPackageInfo(reader)).logicalBuildNumber, logical);
    }
};

VELLORA_TEST_MAIN_CORE(AppUpdateRemoteStoreTest)
#include "app_update_remote_store_test.moc"
