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
        // A copy: co_return of a member would move it out.
        const std::optional<QString> answer = saveAnswer;
        co_return answer;
    }

    QCoro::Task<std::optional<QString>> chooseOpenFile(QString title, QStringList extensions) override
    {
        openRequests.append({std::move(title), QString(), std::move(extensions)});
        const std::optional<QString> answer = openAnswer;
        co_return answer;
    }
};

} // namespace vellora::test
