#pragma once

#include <QString>

namespace vellora {

// The folder of the application's own files: $VELLORA_DATA_DIR when set, else the platform's
// app-data folder. Created when missing.
QString dataDirectory();

// True when VELLORA_TEST_MODE=1: the native preferred-languages call and the sign-in status check
// at settings load are skipped.
bool isTestMode();

} // namespace vellora
