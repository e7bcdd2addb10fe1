/*
 * Each path is a folder macro fixed at compile time plus the caller's text.
 */
#include "support/build_paths.h"

namespace vellora::test {

namespace {

QString joined(QString root, QStringView relative)
{
    // No separator is added: "/src" and "tests" give "/srctests", so `relative` brings its own
    // slash.
    root += relative;
    return root;
}

} // namespace

QString sourcePath(QStringView relative)
{
    return joined(QStringLiteral(VELLORA_SOURCE_DIR), relative);
}

QString buildPath(QStringView relative)
{
    return joined(QStringLiteral(VELLORA_BINARY_DIR), relative);
}

QString testProgramPath(QStringView relative)
{
    return joined(QStringLiteral(VELLORA_TEST_BIN_DIR), relative);
}

} // namespace vellora::test
