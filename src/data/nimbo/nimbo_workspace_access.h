#pragma once

#include "core/errors.h"
#include "core/method_channel.h"

#include <QCoroTask>

#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace vellora {

// An error reply of the host's workspace channel: a code ("NOT_SELECTED") and a Chinese message.
class NimboChannelError : public VelloraException
{
public:
    NimboChannelError(QString code, QString message);

    const QString &code() const { return m_code; }
    // May be empty.
    const QString &message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

// The host serves no workspace channel, or not this method of it.
class NimboChannelMissing : public VelloraException
{
public:
    explicit NimboChannelMissing(const QString &method);
};

namespace nimbo_channel {

// The arguments naming a Worker: "workerId" with the id as given, only when it is not blank;
// otherwise an empty map (the host then means the single folder of earlier versions).
QVariantMap workerArguments(const QString &workerId);

// One call of the workspace channel: the answer (a null value for "nothing"). Throws
// NimboChannelError for an error reply and NimboChannelMissing without a handler.
QCoro::Task<QVariant> call(MethodChannelRegistry &channels, QString method, QVariantMap arguments);

} // namespace nimbo_channel

// A Worker's workspace folder as the host grants it: every piece of file work on a workspace
// runs inside run(), which begins the host's access before the work and always ends it after.
// A blank Worker id stands for the single folder of earlier versions.
class NimboWorkspaceAccess
{
public:
    // No path came back from the host.
    static inline const QString kNoGrantedPathMessage = QStringLiteral("无法访问已授权的工作区，请重新选择该目录。");
    // The host refused without saying why.
    static inline const QString kAccessFailedMessage = QStringLiteral("无法访问工作区，请重新选择该目录。");

    // `channels` must outlive every run.
    NimboWorkspaceAccess(MethodChannelRegistry &channels, QString workerId);

    const QString &workerId() const { return m_workerId; }

    // Calls `work` with the granted path exactly as the host answered it and answers its result.
    // The access ends also when the work fails; the work's failure then passes on. An error reply
    // of the host (or one the work passes on) becomes a StateError with the host's message, or
    // kAccessFailedMessage without one; every other failure, a missing channel included, passes
    // unchanged. No path (or a blank one) fails with kNoGrantedPathMessage and ends nothing.
    QCoro::Task<void> run(std::function<QCoro::Task<void>(QString path)> work) const;
    template<typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>(QString path)> work) const;

    // The folder the user chose for the Worker, or none when they cancelled. Failures pass unchanged.
    static QCoro::Task<std::optional<QString>> pickWorkspace(MethodChannelRegistry &channels, QString workerId);
    // Makes the host forget the Worker's folder. Failures pass unchanged.
    static QCoro::Task<void> clearWorkspaceBookmark(MethodChannelRegistry &channels, QString workerId);
    // Moves the grant and path the host keeps under `fromWorkerId` (a draft id the folder was
    // picked under) onto `toWorkerId`, replacing what that Worker had ("moveWorkspace", a method
    // of this application's own). Failures pass unchanged.
    static QCoro::Task<void> moveWorkspaceGrant(MethodChannelRegistry &channels, QString fromWorkerId,
                                                QString toWorkerId);
    // The path the host keeps for the Worker (without an id: for the single folder of earlier
    // versions), as stored, or none. Failures pass unchanged.
    static QCoro::Task<std::optional<QString>> loadStoredPathFromPlatform(MethodChannelRegistry &channels,
                                                                          std::optional<QString> workerId = {});
    // Whether this is a store build: false also without an answer, without a channel and for an
    // error reply. Only decides the safe-mode default of the exported Worker script.
    static QCoro::Task<bool> isAppStoreBuild(MethodChannelRegistry &channels);

private:
    MethodChannelRegistry &m_channels;
    QString m_workerId;
};

template<typename T>
QCoro::Task<T> NimboWorkspaceAccess::run(std::function<QCoro::Task<T>(QString path)> work) const
{
    std::optional<T> result;
    std::function<QCoro::Task<void>(QString)> keepingResult = [&result, work](QString path) -> QCoro::Task<void> {
        QCoro::Task<T> running = work(std::move(path));
        result.emplace(co_await std::move(running));
    };
    QCoro::Task<void> running = run(std::move(keepingResult));
    co_await std::move(running);
    co_return std::move(*result);
}

} // namespace vellora
