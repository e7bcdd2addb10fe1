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
    // Whatever the caller's shell holds: a test that needs another zone switches for its own scope
    // (ScopedTimeZone).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    for (const char *name : {"LANGUAGE", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY",
                             "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT"})
        qunsetenv(name);
    qputenv("QT_HASH_SEED", "0");
    QHashSeed::setDeterministicGlobalSeed();
    // Scaling, style and theme of the desktop the tests happen to run on.
    for (const char *name :
         {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING",
          "QT_FONT_DPI", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR_ROUNDING_POLICY"})
        qunsetenv(name);
    // Loopback servers are reached directly, and no terminal of the caller's choice is started.
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "ALL_PROXY", "NO_PROXY", "TERMINAL", "VELLORA_TERMINAL"})
        qunsetenv(name);
    qputenv("VELLORA_TEST_MODE", "1");

    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vellora-test-XXXXXX"));
    Q_ASSERT(dir->isValid());
    const QString root = dir->path();
    // The Worker tests' Codex CLI lives in the caller's own cache, which the sandbox below hides.
    if (qEnvironmentVariableIsEmpty("VELLORA_HOST_CACHE_HOME")) {
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        qputenv("VELLORA_HOST_CACHE_HOME", cache.isEmpty() ? QFile::encodeName(QDir::homePath()) + "/.cache" : cache);
    }
    for (const char *name : {"data", "xdg-data", "xdg-config", "xdg-state", "xdg-cache", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(name));
    qputenv("VELLORA_DATA_DIR", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/xdg-data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/xdg-config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/xdg-state")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/xdg-cache")));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    // No session bus: nothing reaches the caller's keyring or notifications. A bus address that
    // leads nowhere fails at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            QFile::encodeName(QStringLiteral("unix:path=") + root + QStringLiteral("/runtime/no-bus")));
    QStandardPaths::setTestModeEnabled(true);
    return dir;
}

void finishTestEnvironment()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

} // namespace vellora::test
