/*
 * Adds the default list to the settings when a saved to-do refers to it and no such list exists;
 * otherwise the settings stay untouched.
 */
#include "features/lists/fallback_list.h"

#include "application/state/settings_controller.h"
#include "domain/todo/todo_category.h"

namespace vellora {

void ensureFallbackList(SettingsController &settings, const Todo &saved, bool chinese)
{
    const QString fallback = kDefaultTodoCategoryId.toString();
    // Either the main id or an entry among the further ids counts as a reference.
    if (saved.categoryId != fallback && !saved.categoryIds.contains(fallback))
        return;
    if (categoryById(settings.categories(), fallback))
        return;
    SaveCategoryOptions options;
    // The list has to be created under this very id, or the to-do would still point to nothing.
    options.newId = fallback;
    const TodoCategory list = fallbackTodoCategory(chinese);
    settings.saveCategory(list.iconId, list.name, QString(), options);
}

} // namespace vellora
