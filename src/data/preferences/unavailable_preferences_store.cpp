/*
 * Answers every overridden operation with a StateError carrying the stored reason. The co_return
 * after each throw is never reached but makes the method a coroutine, so the error is kept in the
 * returned task and surfaces when the caller awaits it.
 */
#include "data/preferences/unavailable_preferences_store.h"

#include "core/errors.h"

namespace vellora {

UnavailablePreferencesStore::UnavailablePreferencesStore(QString reason)
    : m_reason(std::move(reason))
{}

QCoro::Task<std::optional<PrefValue>> UnavailablePreferencesStore::get(QString)
{
    throw StateError(m_reason);
    co_return std::nullopt;
}

QCoro::Task<QMap<QString, PrefValue>> UnavailablePreferencesStore::getAll(QString)
{
    throw StateError(m_reason);
    co_return {};
}

QCoro::Task<void> UnavailablePreferencesStore::set(QString, PrefValue)
{
    throw StateError(m_reason);
    co_return;
}

QCoro::Task<void> UnavailablePreferencesStore::remove(QString)
{
    throw StateError(m_reason);
    co_return;
}

QCoro::Task<void> UnavailablePreferencesStore::writeBatch(QList<PrefWrite>)
{
    throw StateError(m_reason);
    co_return;
}

} // namespace vellora
