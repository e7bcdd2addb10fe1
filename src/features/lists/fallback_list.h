#pragma once

#include "domain/todo/todo.h"

namespace vellora {

class SettingsController;

// Creates the fallback list ("todo_cat_work", named in the language shown) once a to-do was saved
// into it and the catalogue lacks it, so the to-do does not land under "Other" as one whose list
// was deleted. The home page's editor and the list page's both offer it when there is no list.
void ensureFallbackList(SettingsController &settings, const Todo &saved, bool chinese);

} // namespace vellora
