#include "core/async.h"

#include "core/errors.h"
#include "core/logging.h"

namespace vellora {

namespace {

QCoro::Task<void> runLogged(QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const AppError &error) {
        qCWarning(lcCore).noquote() << what << "failed:" << error.toString();
    } catch (const std::exception &error) {
        qCWarning(lcCore).noquote() << what << "failed:" << QString::fromUtf8(error.what());
    } catch (...) {
        qCWarning(lcCore).noquote() << what << "failed with an unknown exception";
    }
}

} // namespace

void startDetached(QCoro::Task<void> task, QString what)
{
    // The returned task is dropped at once; QCoro keeps the coroutine alive until it finishes.
    runLogged(std::move(task), std::move(what));
}

} // namespace vellora
