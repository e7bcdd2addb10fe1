#pragma once

#include "core/date_time.h"
#include "core/preferences_store.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_snapshot.h"

#include <QLatin1StringView>
#include <QList>

#include <functional>
#include <optional>

namespace vellora {

inline constexpr QLatin1StringView kTodosKey{"todos.v1"};

// Writes that must land in one commit with a save of "todos.v1". Asked for on the calling thread
// just before the write is issued, so they describe the state at that moment.
using TodoSaveCompanions = std::function<QList<PrefWrite>()>;

// The outcome of loading the working set.
struct TodoLocalLoad
{
    TodoSnapshot todos{};
    // Every stored to-do was read (or nothing was stored).
    bool complete = true;
    // Where the stored text was copied because part or all of it could not be read.
    std::optional<QString> backupKey{};

    // Saving over "todos.v1" loses nothing: the load was complete, or what it could not read is
    // kept under backupKey.
    bool safeToOverwrite() const { return complete || backupKey.has_value(); }
};

// The working set of to-dos under "todos.v1", one compact JSON list text, rewritten whole on every
// save. A to-do that cannot be read is skipped and logged; a value that cannot be read in full is
// first copied under a backup key ("todos.v1.unreadable." and a UTC time stamp).
//
// The JSON text of ten thousand to-dos takes most of a second to write or read, so both run on the
// thread pool over immutable values; only the store's own calls run on the calling thread.
class TodoLocalStore
{
public:
    TodoLocalStore(PreferencesStore &prefs, const Clock &clock);

    QCoro::Task<TodoLocalLoad> load();
    // Refuses with StateError, writing nothing, while the last load failed or left data it could
    // neither read nor keep aside: the stored value is the only copy of that data.
    QCoro::Task<void> save(TodoSnapshot todos, TodoSaveCompanions companions = {});
    QCoro::Task<void> save(QList<Todo> todos);

    bool canSave() const { return !m_holdsUnkeptData; }

private:
    PreferencesStore &m_prefs;
    const Clock &m_clock;
    bool m_holdsUnkeptData = false;
};

} // namespace vellora
