#pragma once

#include <QCoroTask>

#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

// The platform's open and save dialogs, handed in by the root (a Qt file dialog) and faked in
// tests. Both answer the chosen path, or none when the user cancelled.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;

    // `extensions` without dots ("json"); the dialog offers only files with one of them.
    virtual QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString proposedName,
                                                               QStringList extensions) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseOpenFile(QString title, QStringList extensions) = 0;
};

} // namespace vellora
