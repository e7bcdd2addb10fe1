/*
 * Turns the replies of the host's workspace channel into values or exceptions, and holds file work
 * between two calls of that channel. Requests go through call(), which sorts a reply into an
 * answer, a NimboChannelError or a NimboChannelMissing; textAnswer() then keeps an answer only
 * when it is a text. run() begins the access, hands the path to the work, ends the access and
 * decides which failure the caller sees. The static methods are single exchanges that share no
 * state with one another.
 */
#include "data/nimbo/nimbo_workspace_access.h"

#include "core/logging.h"
#include "core/text.h"

namespace vellora {

// The base class is built before the members, so its text is put together while both parameters
// are still whole; the moves come after. Code "NOT_SELECTED" with message "x" reads "NOT_SELECTED:
// x", and with an empty message just "NOT_SELECTED".
NimboChannelError::NimboChannelError(QString code, QString message)
    : VelloraException(message.isEmpty() ? code : code + QStringLiteral(": ") + message)
    , m_code(std::move(code))
    , m_message(std::move(message))
{}

NimboChannelMissing::NimboChannelMissing(const QString &method)
    : VelloraException(
        QStringLiteral("The host does not serve %1 on %2").arg(method, QString::fromLatin1(channels::nimboWorkspace)))
{}

namespace nimbo_channel {

QVariantMap workerArguments(const QString &workerId)
{
    // Trimming serves the test alone: " w1 " is sent with its spaces, while "  " gives an empty
    // map.
    if (trimText(workerId).isEmpty())
        return {};
    return {{QStringLiteral("workerId"), workerId}};
}

QCoro::Task<QVariant> call(MethodChannelRegistry &channels, QString method, QVariantMap arguments)
{
    // `method` is copied into the call, not moved, because the exception at the end still names it
    // after the reply has come.
    QCoro::Task<MethodResult> invoking =
        channels.invoke(QString::fromLatin1(vellora::channels::nimboWorkspace), method, std::move(arguments));
    const MethodResult result = co_await std::move(invoking);
    switch (result.kind()) {
    case MethodResult::Kind::Value:
        co_return result.value();
    case MethodResult::Kind::Nothing:
        // An invalid QVariant counts as null, so textAnswer() makes "no text" of it.
        co_return QVariant();
    case MethodResult::Kind::Error:
        throw NimboChannelError(result.errorCode(), result.errorMessage());
    // Both kinds leave the switch for the throw below it: a host without a handler and a handler
    // without this method look the same to callers.
    case MethodResult::Kind::NotImplemented:
    case MethodResult::Kind::NoHandler:
        break;
    }
    throw NimboChannelMissing(method);
}

} // namespace nimbo_channel

namespace {

// An answer of another type counts as no answer instead of being converted. An empty text is still
// a text and is returned as one, which is why run() tests for a blank path itself.
std::optional<QString> textAnswer(const QVariant &answer)
{
    if (answer.isNull() || answer.typeId() != QMetaType::QString)
        return std::nullopt;
    return answer.toString();
}

} // namespace

NimboWorkspaceAccess::NimboWorkspaceAccess(MethodChannelRegistry &channels, QString workerId)
    : m_channels(channels)
    , m_workerId(std::move(workerId))
{}

QCoro::Task<void> NimboWorkspaceAccess::run(std::function<QCoro::Task<void>(QString path)> work) const
{
    // Copied: the caller's access object may go away while the work runs.
    MethodChannelRegistry &channels = m_channels;
    const QVariantMap arguments = nimbo_channel::workerArguments(m_workerId);
    const QString workerId = m_workerId;
    // The outer try turns the host's error replies into StateError, whichever step they come from.
    // The StateError for a missing path is thrown inside it too, but does not match its handler
    // and passes unchanged.
    try {
        QCoro::Task<QVariant> beginning = nimbo_channel::call(channels, QStringLiteral("beginAccess"), arguments);
        const std::optional<QString> path = textAnswer(co_await std::move(beginning));
        if (!path || trimText(*path).isEmpty())
            throw StateError(kNoGrantedPathMessage);

        // The failure is stored because co_await is not allowed inside a catch handler, and
        // endAccess has to be awaited after a failed work too.
        std::exception_ptr workFailure;
        try {
            QCoro::Task<void> working = work(*path);
            co_await std::move(working);
        } catch (...) {
            workFailure = std::current_exception();
        }
        try {
            // Ends the access with the same arguments that began it, so both calls name the same
            // Worker.
            QCoro::Task<QVariant> ending = nimbo_channel::call(channels, QStringLiteral("endAccess"), arguments);
            co_await std::move(ending);
        } catch (const std::exception &error) {
            // When the work succeeded, a failed end is the only failure there is and goes to the
            // caller. When both failed, this one is logged and the work's is thrown below.
            if (!workFailure)
                throw;
            // The work's own failure says more than the end of its access.
            qCWarning(lcNimbo).noquote() << "Ending the workspace access of" << workerId
                                         << "failed too:" << QString::fromUtf8(error.what());
        }
        // Rethrown inside the outer try, so that a NimboChannelError from the work is translated
        // like one from beginAccess or endAccess.
        if (workFailure)
            std::rethrow_exception(workFailure);
    } catch (const NimboChannelError &error) {
        // Only the message is carried over; the error code is dropped here.
        throw StateError(error.message().isEmpty() ? kAccessFailedMessage : error.message());
    }
}

QCoro::Task<std::optional<QString>> NimboWorkspaceAccess::pickWorkspace(MethodChannelRegistry &channels,
                                                                        QString workerId)
{
    QCoro::Task<QVariant> picking =
        nimbo_channel::call(channels, QStringLiteral("pickWorkspace"), nimbo_channel::workerArguments(workerId));
    const QVariant answer = co_await std::move(picking);
    // A null answer, as after cancelling, and an answer that is not a text both become none.
    co_return textAnswer(answer);
}

QCoro::Task<void> NimboWorkspaceAccess::clearWorkspaceBookmark(MethodChannelRegistry &channels, QString workerId)
{
    QCoro::Task<QVariant> clearing =
        nimbo_channel::call(channels, QStringLiteral("clearWorkspace"), nimbo_channel::workerArguments(workerId));
    // The answer itself is dropped; awaiting it lets a failure reach the caller.
    co_await std::move(clearing);
}

QCoro::Task<void> NimboWorkspaceAccess::moveWorkspaceGrant(MethodChannelRegistry &channels, QString fromWorkerId,
                                                           QString toWorkerId)
{
    // The target travels as "workerId" and the source as "fromWorkerId": moving from "draft-1" to
    // "w7" sends both. A blank target leaves "workerId" out, while "fromWorkerId" is sent whatever
    // it holds.
    QVariantMap arguments = nimbo_channel::workerArguments(toWorkerId);
    arguments.insert(QStringLiteral("fromWorkerId"), fromWorkerId);
    QCoro::Task<QVariant> moving = nimbo_channel::call(channels, QStringLiteral("moveWorkspace"), std::move(arguments));
    co_await std::move(moving);
}

QCoro::Task<std::optional<QString>> NimboWorkspaceAccess::loadStoredPathFromPlatform(MethodChannelRegistry &channels,
                                                                                     std::optional<QString> workerId)
{
    // A missing id becomes an empty one, which workerArguments() drops, so no id and a blank id
    // send the same empty map.
    QCoro::Task<QVariant> loading = nimbo_channel::call(channels, QStringLiteral("getWorkspacePath"),
                                                        nimbo_channel::workerArguments(workerId.value_or(QString())));
    const QVariant answer = co_await std::move(loading);
    co_return textAnswer(answer);
}

QCoro::Task<bool> NimboWorkspaceAccess::isAppStoreBuild(MethodChannelRegistry &channels)
{
    try {
        QCoro::Task<QVariant> asking = nimbo_channel::call(channels, QStringLiteral("isAppStoreBuild"), {});
        const QVariant answer = co_await std::move(asking);
        // The type is tested first because toBool() also converts other types: the text "true"
        // would count as true, but answers false here.
        co_return answer.typeId() == QMetaType::Bool &&answer.toBool();
    } catch (const NimboChannelError &) {
        co_return false;
    } catch (const NimboChannelMissing &) {
        co_return false;
    }
}

} // namespace vellora
