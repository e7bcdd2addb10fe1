/*
 * Hands out one device id: from the cache, else from the store, else newly made and written.
 * currentId steers this with two members, m_pending while the first call is at work and m_cached
 * afterwards, and leaves the store access to loadOrCreate. Nothing is locked, so calls belong on
 * one thread.
 */
#include "core/device_identity.h"

#include "core/ids.h"
#include "core/preferences_store.h"

#include <QCoroFuture>
#include <QPromise>

#include <memory>

namespace vellora {

DeviceIdentity::DeviceIdentity(PreferencesStore &store, const Clock &clock)
    : m_store(store)
    , m_clock(clock)
{}

QString DeviceIdentity::newId(const Clock &clock)
{
    const qint64 micros = IdSource::nextMicroseconds(clock);
    // A second reading of the clock gives the suffix.
    const qint64 suffix = clock.now().microsecondsSinceEpoch() % 1000000;
    // The remainder is negative for a clock before 1970, so -1 becomes 999999. Short values are
    // padded, 42 to 000042.
    return QStringLiteral("device_%1_%2").arg(micros).arg(suffix < 0 ? suffix + 1000000 : suffix, 6, 10, QChar(u'0'));
}

QCoro::Task<QString> DeviceIdentity::currentId()
{
    // A copy: co_return of a non-const lvalue moves out of it (QCoro's forwarding return_value).
    if (m_cached)
        co_return QString(*m_cached);
    if (m_pending) {
        QFuture<QString> pending = *m_pending;
        co_return co_await pending;
    }

    auto promise = std::make_shared<QPromise<QString>>();
    // Set before the first suspension, so a call that arrives during the load finds this future
    // and waits on it.
    m_pending = promise->future();
    promise->start();
    std::exception_ptr failure;
    QString id;
    try {
        QCoro::Task<QString> loading = loadOrCreate();
        id = co_await std::move(loading);
        m_cached = id;
        promise->addResult(id);
    } catch (...) {
        // Kept and rethrown later, because the promise must be finished and m_pending cleared on
        // failure too.
        failure = std::current_exception();
        promise->setException(failure);
    }
    promise->finish();
    m_pending.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return id;
}

QCoro::Task<QString> DeviceIdentity::loadOrCreate()
{
    QCoro::Task<std::optional<QString>> reading = m_store.getString(QString::fromLatin1(storageKey));
    const std::optional<QString> stored = co_await std::move(reading);
    if (stored && !stored->isEmpty())
        co_return *stored;
    QString id = newId(m_clock);
    QCoro::Task<void> writing = m_store.set(QString::fromLatin1(storageKey), id);
    co_await std::move(writing);
    co_return id;
}

} // namespace vellora
