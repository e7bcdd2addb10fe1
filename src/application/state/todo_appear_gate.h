#pragma once

#include "core/timers.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <map>

namespace vellora {

// Lets the card of a just-created to-do wait, invisible, until the editor that created it has
// closed, and then fade in once. The editor arms the gate with the new id as it closes and
// releases it shortly after; every card asks the gate whether to wait and listens for the
// release. One gate per window, owned by the root and handed to the screens.
//
// Per id: idle → armed (arm) → released (release, or the fallback 900 ms after arming) →
// completed (markCompleted, from any state). A completed id stays completed: arm and release
// ignore it. Nothing is stored.
class TodoAppearGate final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFallbackRelease{900};

    using ListenerId = quint64;

    explicit TodoAppearGate(Timers &timers, QObject *parent = nullptr);
    ~TodoAppearGate() override;

    // Ignored for an empty or completed id. Otherwise armed anew: a release is withdrawn and the
    // fallback starts again.
    void arm(const QString &id);
    // Ignored unless the id is armed and not completed; calls every listener of the id.
    void release(const QString &id);
    // The id has played (or never will): it leaves the armed and released sets for good and its
    // listeners are dropped.
    void markCompleted(const QString &id);

    // Armed, released and not completed.
    bool shouldPlay(const QString &id) const;
    // Armed and not completed.
    bool isAwaitingAppear(const QString &id) const;

    // Every listener of an id is kept (two screens may show the same to-do); the id is passed to
    // removeListener to take this one away again.
    ListenerId addListener(const QString &id, std::function<void()> callback);
    void removeListener(const QString &id, ListenerId listener);
    qsizetype listenerCount(const QString &id) const;

private:
    Timers &m_timers;
    QSet<QString> m_armed;
    QSet<QString> m_released;
    QSet<QString> m_completed;
    // In the order added, so the release reaches the cards in the order they were built.
    QHash<QString, std::map<ListenerId, std::function<void()>>> m_listeners;
    std::map<QString, TimerHandle> m_fallbackTimers;
    ListenerId m_nextListener = 1;
};

} // namespace vellora
