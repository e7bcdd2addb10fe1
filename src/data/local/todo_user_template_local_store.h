#pragma once

#include "core/date_time.h"
#include "core/preferences_store.h"
#include "domain/templates/todo_user_template.h"

#include <QCoroTask>

#include <QList>
#include <QString>

namespace vellora {

// The user's templates under "todo_user_templates.v1": one compact JSON array of template objects,
// in list order. Neither operation ever fails.
class TodoUserTemplateLocalStore
{
public:
    static constexpr QStringView kKey = u"todo_user_templates.v1";
    // Where a stored value that could not be read in full is copied before a save can replace it.
    static constexpr QStringView kUnreadableKey = u"todo_user_templates.v1.unreadable";

    TodoUserTemplateLocalStore(PreferencesStore &preferences, const Clock &clock);

    // The stored templates with a title, in stored order, not capped. Elements that cannot be read
    // are skipped; nothing readable gives an empty list. Whenever something was skipped the stored
    // text is also copied to kUnreadableKey, since the next save replaces it.
    QCoro::Task<QList<TodoUserTemplate>> load();
    // Failures are logged and dropped.
    QCoro::Task<void> save(QList<TodoUserTemplate> templates);

private:
    QCoro::Task<void> keepUnreadable(QString storedText);

    PreferencesStore &m_preferences;
    const Clock &m_clock;
};

} // namespace vellora
