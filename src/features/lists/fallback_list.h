#pragma once

#include "domain/todo/todo.h"
#include "domain/todo/todo_category.h"

namespace vellora {

class SettingsController;

// The list the to-do editor offers when the catalogue has none: "todo_cat_work", "任务".
TodoCategory fallbackEditorList();

// Creates the fallback list once a to-do was saved into it and the catalogue lacks it, so the
// to-do does not land under "Other" as one whose list was deleted.
void ensureFallbackList(SettingsController &settings, const Todo &saved);

} // namespace vellora
