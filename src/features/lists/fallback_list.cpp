#include "features/lists/fallback_list.h"

#include "application/state/settings_controller.h"

namespace vellora {

namespace {

const QString kFallbackIconId = QStringLiteral("list_alt");
const QString kFallbackName = QStringLiteral("任务");

} // namespace

TodoCategory fallbackEditorList()
{
    TodoCategory list;
    list.id = kDefaultTodoCategoryId.toString();
    list.name = kFallbackName;
    list.iconId = kFallbackIconId;
    return list;
}

void ensureFallbackList(SettingsController &settings, const Todo &saved)
{
    const QString fallback = kDefaultTodoCategoryId.toString();
    if (saved.categoryId != fallback && !saved.categoryIds.contains(fallback))
        return;
    if (categoryById(settings.categories(), fallback))
        return;
    SaveCategoryOptions options;
    options.newId = fallback;
    settings.saveCategory(kFallbackIconId, kFallbackName, QString(), options);
}

} // namespace vellora
