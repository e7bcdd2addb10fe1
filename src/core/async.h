#pragma once

#include <QCoroTask>

#include <QString>

namespace vellora {

// Starts a coroutine without waiting for it. Its exception, if any, is logged with `what`
// (under vellora.core) instead of being lost; nothing else sees the outcome.
void startDetached(QCoro::Task<void> task, QString what);

template<typename T>
void startDetached(QCoro::Task<T> task, QString what)
{
    startDetached([](QCoro::Task<T> inner) -> QCoro::Task<void> { co_await std::move(inner); }(std::move(task)),
                  std::move(what));
}

} // namespace vellora
