/*
 * Holds back the appearance of an id until it is both armed and released, then tells the listeners
 * registered for it. arm() starts a fallback timer whose callback goes through the same release()
 * as an explicit call, so a missing release only delays the appearance. The sets record the state
 * of an id, so shouldPlay() also answers correctly for a card built after the release.
 */
#include "application/state/todo_appear_gate.h"

#include <QPointer>

namespace vellora {

TodoAppearGate::TodoAppearGate(Timers &timers, QObject *parent)
    : QObject(parent)
    , m_timers(timers)
{}

TodoAppearGate::~TodoAppearGate() = default;

void TodoAppearGate::arm(const QString &id)
{
    if (id.isEmpty() || m_completed.contains(id))
        return;
    m_armed.insert(id);
    m_released.remove(id);
    QPointer<TodoAppearGate> self(this);
    // Arming again overwrites the timer handle of the same id, so the map holds at most one per
    // id.
    m_fallbackTimers[id] = m_timers.callAfter(kFallbackRelease, [self, id] {
        if (!self)
            return;
        // Taken out before the release, which would otherwise destroy the running call.
        TimerHandle running;
        if (const auto found = self->m_fallbackTimers.find(id); found != self->m_fallbackTimers.end()) {
            running = std::move(found->second);
            self->m_fallbackTimers.erase(found);
        }
        self->release(id);
    });
}

void TodoAppearGate::release(const QString &id)
{
    if (!m_armed.contains(id) || m_completed.contains(id))
        return;
    // Dropped here so that the fallback does not call the listeners a second time after an
    // explicit release.
    m_fallbackTimers.erase(id);
    m_released.insert(id);
    // A listener may add or remove listeners (a card that starts its appearance removes its own):
    // call the ones registered now, each only while it is still registered.
    const auto found = m_listeners.constFind(id);
    if (found == m_listeners.cend())
        return;
    QList<ListenerId> ids;
    for (const auto &[listener, callback] : *found)
        ids.append(listener);
    QPointer<TodoAppearGate> self(this);
    for (ListenerId listener : ids) {
        if (!self)
            return;
        // Looked up afresh on each round, because a callback may have changed the hash or, through
        // markCompleted(), dropped the id.
        const auto listeners = m_listeners.constFind(id);
        if (listeners == m_listeners.cend())
            return;
        const auto entry = listeners->find(listener);
        if (entry == listeners->end())
            continue;
        // Copied because a callback that removes its own listener would otherwise destroy the
        // function while it runs.
        const std::function<void()> callback = entry->second;
        callback();
    }
}

void TodoAppearGate::markCompleted(const QString &id)
{
    m_fallbackTimers.erase(id);
    m_completed.insert(id);
    m_armed.remove(id);
    m_released.remove(id);
    m_listeners.remove(id);
}

bool TodoAppearGate::shouldPlay(const QString &id) const
{
    return m_armed.contains(id) && m_released.contains(id) && !m_completed.contains(id);
}

bool TodoAppearGate::isAwaitingAppear(const QString &id) const
{
    return m_armed.contains(id) && !m_completed.contains(id);
}

TodoAppearGate::ListenerId TodoAppearGate::addListener(const QString &id, std::function<void()> callback)
{
    // The counter is shared by all ids and only grows, so map order is the order of registration.
    const ListenerId listener = m_nextListener++;
    m_listeners[id].emplace(listener, std::move(callback));
    return listener;
}

void TodoAppearGate::removeListener(const QString &id, ListenerId listener)
{
    const auto found = m_listeners.find(id);
    if (found == m_listeners.end())
        return;
    found->erase(listener);
    if (found->empty())
        m_listeners.erase(found);
}

qsizetype TodoAppearGate::listenerCount(const QString &id) const
{
    const auto found = m_listeners.constFind(id);
    return found == m_listeners.cend() ? 0 : static_cast<qsizetype>(found->size());
}

} // namespace vellora
