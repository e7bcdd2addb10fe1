#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <memory>

class QTemporaryDir;

namespace vellora::test {

// Pins everything that varies between machines before Qt starts, whatever the caller set: the
// offscreen platform, the time zone (Asia/Shanghai), the C.UTF-8 locale and English QLocale, a fixed
// hash seed, no desktop scaling, style, proxy or session bus, test mode, and a fresh temporary data
// folder (VELLORA_DATA_DIR and the XDG folders) that is removed when the returned object goes away.
std::unique_ptr<QTemporaryDir> prepareTestEnvironment();
// Things that need the application object (the default QLocale).
void finishTestEnvironment();

} // namespace vellora::test

// QTEST_MAIN with the pinned environment and a widget application.
#define VELLORA_TEST_MAIN(TestObject)                                                                                  \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        auto dataDir = vellora::test::prepareTestEnvironment();                                                        \
        QApplication app(argc, argv);                                                                                  \
        vellora::test::finishTestEnvironment();                                                                        \
        TestObject testObject;                                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&testObject, argc, argv);                                                                  \
    }

// The same for tests that need no widgets.
#define VELLORA_TEST_MAIN_CORE(TestObject)                                                                             \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        auto dataDir = vellora::test::prepareTestEnvironment();                                                        \
        QCoreApplication app(argc, argv);                                                                              \
        vellora::test::finishTestEnvironment();                                                                        \
        TestObject testObject;                                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&testObject, argc, argv);                                                                  \
    }
