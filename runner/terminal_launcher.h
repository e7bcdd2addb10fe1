#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace vellora::runner {

// A terminal program with the arguments that make it run one command.
struct TerminalCommandLine
{
    QString program;
    QStringList arguments;
};

// The terminals in the order they are tried: $VELLORA_TERMINAL, $TERMINAL (each a program name or
// path, taken whole), x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal, xterm.
QStringList terminalCandidates(const QProcessEnvironment &environment);

// The option after which a terminal takes the program to run and its arguments: "--" for
// gnome-terminal, "-x" for xfce4-terminal (its "-e" takes one string that it splits itself),
// "-e" for the others.
QString terminalExecuteOption(const QString &program);

// The first candidate that exists (a name found on the environment's PATH, or a path to an
// executable file), set up to run `bash -lc <command>`: the command stays one argument and no
// other shell text is built around it. None when no terminal is found.
std::optional<TerminalCommandLine> findTerminalCommandLine(const QString &command,
                                                           const QProcessEnvironment &environment);

// Opens a terminal window running `command`, detached from this program. None on success;
// otherwise why it failed, empty when there is nothing more to say (no terminal found).
std::optional<QString> launchInTerminal(const QString &command, const QProcessEnvironment &environment);

} // namespace vellora::runner
