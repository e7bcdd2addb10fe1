#pragma once

#include "core/file_dialogs.h"

namespace vellora::test {

// Answers every dialog with a preset path (none: the user cancelled) and records what was asked.
class FakeFileDialogs final : public FileDialogs
{
public:
    struct Request
    {
        QString title;
        QString proposedName;
        QStringList extensions;
    };

    std::optional<QString> saveAnswer;
    std::optional<QString> openAnswer;
    QList<Request> saveRequests;
    QList<Request> openRequests;

    QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString proposedName,
                                                       QStringList extensions) override
    {
        saveRequests.append({std::move(title), std::move(proposedName), std::move(extensions)});
        co_return saveAnswer;
    }

    QCoro::Task<std::optional<QString>> chooseOpenFile(QString title, QStringList extensions) override
    {
        openRequests.append({std::move(title), QString(), std::move(extensions)});
        co_return openAnswer;
    }
};

} // namespace vellora::test
