#include "support/test_main.h"

#include <QDir>
#include <QHashSeed>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <ctime>

namespace vellora::test {

std::unique_ptr<QTemporaryDir> prepareTestEnvironment()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", "Asia/Shanghai");
    tzset();
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    qunsetenv("LANGUAGE");
    qputenv("QT_HASH_SEED", "0");
    QHashSeed::setDeterministicGlobalSeed();
    qputenv("VELLORA_TEST_MODE", "1");

    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vellora-test-XXXXXX"));
    Q_ASSERT(dir->isValid());
    const QString root = dir->path();
    for (const char *name : {"data", "xdg-data", "xdg-config", "xdg-state", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(name));
    qputenv("VELLORA_DATA_DIR", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/xdg-data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/xdg-config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/xdg-state")));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    QStandardPaths::setTestModeEnabled(true);
    return dir;
}

void finishTestEnvironment()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

} // namespace vellora::test
