/*
 * Finds a terminal program on this machine and starts a command in it. launchInTerminal() asks
 * findTerminalCommandLine() for a complete command line; that walks terminalCandidates() in order,
 * takes the first one resolveProgram() can locate and adds the option that terminal expects. The
 * same environment serves for the preferences, the search and the started process.
 */
#include "runner/terminal_launcher.h"

#include "core/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace vellora::runner {

namespace {

QString resolveProgram(const QString &program, const QProcessEnvironment &environment)
{
    // A path must name an executable file; isFile() rules out directories, which can carry the
    // execute bit too. It is made absolute because the terminal is started from the home
    // directory, where a relative path would point elsewhere.
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    // With PATH unset or empty the list is empty, and findExecutable() then searches this
    // process's own PATH.
    const QStringList path = environment.value(QStringLiteral("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    return QStandardPaths::findExecutable(program, path);
}

} // namespace

QStringList terminalCandidates(const QProcessEnvironment &environment)
{
    QStringList candidates;
    for (const char *variable : {"VELLORA_TERMINAL", "TERMINAL"}) {
        const QString value = environment.value(QString::fromLatin1(variable)).trimmed();
        if (!value.isEmpty())
            candidates << value;
    }
    candidates << QStringLiteral("x-terminal-emulator") << QStringLiteral("gnome-terminal") << QStringLiteral("konsole")
               << QStringLiteral("xfce4-terminal") << QStringLiteral("xterm");
    return candidates;
}

QString terminalExecuteOption(const QString &program)
{
    // Only the last part of the path counts, so /usr/bin/gnome-terminal gets "--". Links are not
    // followed: x-terminal-emulator gets "-e" whatever it points to.
    const QString name = QFileInfo(program).fileName();
    if (name == QLatin1String("gnome-terminal"))
        return QStringLiteral("--");
    if (name == QLatin1String("xfce4-terminal"))
        return QStringLiteral("-x");
    return QStringLiteral("-e");
}

std::optional<TerminalCommandLine> findTerminalCommandLine(const QString &command,
                                                           const QProcessEnvironment &environment)
{
    for (const QString &candidate : terminalCandidates(environment)) {
        const QString program = resolveProgram(candidate, environment);
        // A preferred terminal that can't be found is passed over silently, and the next candidate
        // gets its turn.
        if (program.isEmpty())
            continue;
        // For xterm and the command "ls -l" this gives xterm, -e, bash, -lc, "ls -l": five
        // separate strings, the last one read by bash alone.
        return TerminalCommandLine{
            .program = program,
            .arguments = {terminalExecuteOption(program), QStringLiteral("bash"), QStringLiteral("-lc"), command},
        };
    }
    return std::nullopt;
}

std::optional<QString> launchInTerminal(const QString &command, const QProcessEnvironment &environment)
{
    const std::optional<TerminalCommandLine> commandLine = findTerminalCommandLine(command, environment);
    if (!commandLine) {
        qCWarning(lcPlatform) << "No terminal program found; set VELLORA_TERMINAL to choose one";
        // An empty string still counts as a failure here; success is the nullopt at the end.
        return QString();
    }
    QProcess process;
    process.setProgram(commandLine->program);
    process.setArguments(commandLine->arguments);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QDir::homePath());
    // The terminal runs independently of the local QProcess object, so it stays open after this
    // function returns. Only a failed start is reported, not how the command ends.
    if (!process.startDetached()) {
        qCWarning(lcPlatform).noquote() << "Could not start" << commandLine->program << ":" << process.errorString();
        return process.errorString();
    }
    return std::nullopt;
}

} // namespace vellora::runner
