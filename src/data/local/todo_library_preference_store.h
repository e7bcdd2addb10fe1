#pragma once

#include "core/preferences_store.h"

#include <QCoroTask>

#include <QString>

#include <optional>

namespace vellora {

// Remembers the library profession the user last opened ("todo_library.last_profession_id.v1").
// Never fails: problems are logged and read as nothing stored.
class TodoLibraryPreferenceStore
{
public:
    static constexpr QStringView kKey = u"todo_library.last_profession_id.v1";

    explicit TodoLibraryPreferenceStore(PreferencesStore &preferences);

    // The trimmed id; none when nothing or only blanks are stored.
    QCoro::Task<std::optional<QString>> loadLastProfessionId();
    // A blank id is not stored: the previous one stays.
    QCoro::Task<void> saveLastProfessionId(QString id);

private:
    PreferencesStore &m_preferences;
};

} // namespace vellora
