#pragma once

#include "core/method_channel.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

namespace vellora::runner {

// The user's languages as the environment lists them, most preferred first: $LANGUAGE
// (colon-separated), else the first set of LC_ALL, LC_MESSAGES, LANG. "zh_CN.UTF-8" becomes
// "zh-CN"; "C" and "POSIX" are dropped; order and duplicates are kept.
QStringList preferredLanguagesFromEnvironment(const QProcessEnvironment &environment);

// Handler of the device-locale channel: "preferredLanguages" answers the list above, read afresh
// at each call; any other method is not implemented.
MethodHandler makeDeviceLocaleHandler(std::function<QProcessEnvironment()> environment = [] {
    return QProcessEnvironment::systemEnvironment();
});

} // namespace vellora::runner
