#pragma once

#include "core/date_time.h"
#include "core/errors.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <optional>

class QTimer;

namespace vellora {

enum class SessionPhase { idle, focusing, paused, breakSuggestion };

// One recorded focus period.
struct FocusSession
{
    DateTime startedAt{};
    std::optional<DateTime> endedAt{};
    int focusMinutes = 25;
};

// A phase change that is not allowed.
class SessionTransitionException : public VelloraException
{
public:
    using VelloraException::VelloraException;
};

// The focus timer: a work period followed by a break suggestion. Nothing starts a period in this
// edition, so the phase stays idle; the controller still ticks once a second for its whole life
// and emits changed() on every tick, which the home page rebuilds on.
class FocusSessionController : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kTickInterval{1};

    explicit FocusSessionController(const Clock &clock, QObject *parent = nullptr);
    ~FocusSessionController() override;

    SessionPhase phase() const { return m_phase; }
    const QList<FocusSession> &sessions() const { return m_sessions; }
    int focusMinutes() const { return m_focusMinutes; }
    // Time of the last tick or phase change (local).
    DateTime now() const { return m_now; }
    // No period is ever running, so always the full length.
    std::chrono::seconds remainingFocus() const;

    // Stops the ticker for good; no notification follows. Called by the root when the window goes.
    void dispose();
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    void changed();

private:
    void tick();
    void finish();
    template<typename Step>
    void runTransition(Step step);

    const Clock &m_clock;
    QTimer *m_ticker;
    QList<FocusSession> m_sessions;
    SessionPhase m_phase = SessionPhase::idle;
    int m_focusMinutes = 25;
    DateTime m_now;
    bool m_disposed = false;
};

} // namespace vellora
