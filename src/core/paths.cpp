/*
 * Derives the data folder and the test switch from environment variables, read anew on each call;
 * an empty folder variable counts as unset.
 */
#include "core/paths.h"

#include <QDir>
#include <QStandardPaths>

namespace vellora {

QString dataDirectory()
{
    QString folder = qEnvironmentVariable("VELLORA_DATA_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return folder;
}

bool isTestMode()
{
    return qEnvironmentVariable("VELLORA_TEST_MODE") == QLatin1String("1");
}

} // namespace vellora
