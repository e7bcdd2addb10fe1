#pragma once

#include <QString>
#include <QStringView>

// The folders of this checkout and of its build, for fixtures, helper programs and screenshots.
// Only build_paths.cpp is compiled with them: on every test's command line they would make the
// compiler cache miss for all the tests in a clone at another path (CI's fresh clone).
namespace vellora::test {

// The source root followed by `relative` ("/tests/...").
QString sourcePath(QStringView relative);
// The build root followed by `relative` ("/screenshots/...", "/runner/vellora").
QString buildPath(QStringView relative);
// The folder of the test programs and their helper programs followed by `relative`.
QString testProgramPath(QStringView relative);

} // namespace vellora::test
