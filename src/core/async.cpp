#include "core/async.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/while_alive.h"

namespace vellora {

namespace {

QCoro::Task<void> runLogged(QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const OwnerGone &) {
        // The screen that ran it has closed: nothing failed.
    } catch (const AppError &error) {
        qCWarning(lcCore).noquote() << what << "failed:" << error.toString();
    } catch (const std::exception &error) {
        qCWarning(lcCore).noquote() << what << "failed:" << QString::fromUtf8(error.what());
    } catch (...) {
        qCWarning(lcCore).noquote() << what << "failed with an unknown exception";
    }
}

} // namespace

namespace detail {

QCoro::Task<void> awaitWhileAlive(QPointer<const QObject> owner, QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        if (!owner)
            throw OwnerGone();
        throw;
    }
    if (!owner)
        throw OwnerGone();
}

} // namespace detail

QCoro::Task<TaskOutcome<void>> outcomeOf(QCoro::Task<void> task)
{
    TaskOutcome<void> outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

void startDetached(QCoro::Task<void> task, QString what)
{
    // The returned task is dropped at once; QCoro keeps the coroutine alive until it finishes.
    runLogged(std::move(task), std::move(what));
}

} // namespace vellora
