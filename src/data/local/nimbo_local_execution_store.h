#pragma once

#include "core/date_time.h"
#include "core/preferences_store.h"
#include "data/local/async_gate.h"
#include "domain/nimbo/nimbo_local_execution_state.h"

#include <QCoroTask>

#include <QMap>
#include <QString>

#include <optional>

namespace vellora {

// Remembers, per to-do id, the agent sessions its runs left on this computer ("nimbo.local.
// execution.v1": one JSON object from to-do id to state). Entries are never removed.
//
// Reading is lenient: an entry that cannot be read is skipped and a value that is not an object
// reads as empty, but in both cases the stored value is first copied aside (unreadable_values.h),
// so the next save cannot lose it. Saves are read-modify-write steps and run one at a time.
class NimboLocalExecutionStore
{
public:
    static constexpr QStringView kKey = u"nimbo.local.execution.v1";

    NimboLocalExecutionStore(PreferencesStore &preferences, const Clock &clock);

    // Throws StateError when the store fails or an unreadable value cannot be copied aside.
    QCoro::Task<QMap<QString, NimboLocalExecutionState>> loadAll();
    QCoro::Task<std::optional<NimboLocalExecutionState>> loadFor(QString todoId);
    // Stores `state` under the id, replacing an earlier one. Store failures reach the caller.
    QCoro::Task<void> saveFor(QString todoId, NimboLocalExecutionState state);
    // What a result of `provider` with `sessionId` leaves for the to-do: that provider's session
    // becomes the trimmed id, the other one stays. A blank id changes nothing.
    QCoro::Task<void> recordResultSession(QString todoId, NimboAgentProvider provider, QString sessionId);

private:
    QCoro::Task<void> write(QMap<QString, NimboLocalExecutionState> states);

    PreferencesStore &m_preferences;
    const Clock &m_clock;
    AsyncGate m_saves;
};

} // namespace vellora
