// The list catalogue of SettingsController: creating, editing, deleting and replacing lists, and
// the pinned list.
#include "application/state/settings_controller.h"

#include "application/state/settings_keys.h"
#include "core/app_constants.h"
#include "core/json.h"
#include "core/list_icons.h"
#include "core/text.h"
#include "domain/todo/todo_background_color_id.h"
#include "domain/todo/todo_limits.h"

#include <algorithm>

namespace vellora {

// Keeps the lists in m_categories and the id of the pinned one in m_pinnedListId, and writes both
// to the preferences store as they change. Edits by the user are checked first, then change
// memory, persist with a sync request, and report through _succeed or _fail, which set m_lastError
// and notify. Lists from a sync, an import or an account switch replace the whole catalogue, and
// ask for an upload only when an import's caller wants one. A pin is judged against m_categories,
// so the lists must be in place before the pin is checked.
bool SettingsController::_fail(AppErrorCode code)
{
    m_lastError = appErrorCodeName(code);
    _notify();
    return false;
}

// Clears what an earlier failed edit left in m_lastError. It also publishes the caller's own
// change, so it belongs after the members are set and saved.
void SettingsController::_succeed()
{
    m_lastError.reset();
    _notify();
}

// The catalogue is one JSON text under one key, so a change to a single list rewrites them all.
// Pass queueSync as false for data that came from the sync, or it would be queued to go back up.
void SettingsController::_persistCategories(bool queueSync)
{
    Json array = Json::array();
    for (const TodoCategory &category : m_categories)
        array.push_back(category.toJson());
    _saveValue(SettingsKeys::todoCategories, json::toCompactText(array));
    if (queueSync && m_onCategoriesChanged)
        m_onCategoriesChanged();
}

void SettingsController::_persistPinnedListId(bool queueSync)
{
    // No pin is stored as an absent key, not as empty text.
    if (m_pinnedListId) {
        _saveValue(SettingsKeys::pinnedListId, *m_pinnedListId);
    } else {
        _save(SettingsKeys::pinnedListId,
              [](PreferencesStore &prefs) { return prefs.remove(SettingsKeys::pinnedListId); });
    }
    // The pin has no callback of its own: a changed pin asks for a sync through the one for the
    // lists.
    if (queueSync && m_onCategoriesChanged)
        m_onCategoriesChanged();
}

// Creates a list when options.previousId is none, otherwise edits the list with that id. All
// refusals come before m_categories is touched, so a failed save leaves the catalogue as it was.
bool SettingsController::saveCategory(const QString &iconId, const QString &name, const QString &note,
                                      const SaveCategoryOptions &options)
{
    const QString trimmedName = trimText(name);
    const QString trimmedNote = trimText(note);
    const QString icon = TodoListIcons::normalize(iconId);
    const QString color = TodoBackgroundColorId::fromStorage(options.backgroundColorId).storageName();
    const auto &previousId = options.previousId;

    // Without a previousId the id test holds for every list, so a new name is compared with all of
    // them. On an edit the list itself is skipped and may keep its name. The match is exact:
    // "Work" and "work" can stand side by side.
    const bool nameTaken = std::any_of(m_categories.cbegin(), m_categories.cend(), [&](const TodoCategory &other) {
        return other.id != previousId && other.name == trimmedName;
    });
    // One error code covers an empty name, a name or note over its limit, and a name in use.
    if (trimmedName.isEmpty() || trimmedName.size() > TodoLimits::kListName
        || trimmedNote.size() > TodoLimits::kListNote || nameTaken)
        return _fail(AppErrorCode::categoryNameInvalid);

    if (!previousId) {
        // The limit binds only new lists of a signed-in user; without the callback the user counts
        // as signed out. At the limit, existing lists can still be edited.
        if (m_isSyncSignedIn && m_isSyncSignedIn() && m_categories.size() >= kSignedInCategoryLimit)
            return _fail(AppErrorCode::syncQuotaListExceeded);
        // The id comes from the name unless a list already holds it. A list created as "Work" and
        // renamed "Home" keeps its first id, so a second "Work" passes the name check but needs a
        // generated id.
        const QString legacyId = TodoCategory::legacyIdForName(trimmedName);
        TodoCategory created;
        created.id = categoryById(m_categories, legacyId) ? TodoCategory::generateId(m_clock) : legacyId;
        // An id chosen by the caller wins over both, but one that is empty or in use is passed
        // over without an error.
        if (options.newId && !options.newId->isEmpty() && !categoryById(m_categories, *options.newId))
            created.id = *options.newId;
        created.name = trimmedName;
        created.note = trimmedNote;
        created.iconId = icon;
        created.backgroundColorId = color;
        created.passwordHash = options.passwordHash;
        created.groups = {TodoListGroup::builtInDefault(), TodoListGroup::builtInCompleted()};
        m_categories.append(created);
    } else {
        // A list deleted meanwhile (by a sync, say) must not come back as a success that saves
        // and uploads nothing.
        if (!categoryById(m_categories, *previousId))
            return _fail(AppErrorCode::categoryNotFound);
        for (TodoCategory &category : m_categories) {
            if (category.id != *previousId)
                continue;
            category = category.copyWith({
                .name = trimmedName,
                .note = trimmedNote,
                .iconId = icon,
                .backgroundColorId = color,
                .passwordHash = options.passwordHash,
                .clearPasswordHash = options.clearPasswordHash,
            });
        }
    }

    // The callback runs in here, before the pin is checked. If the pin is then dropped, it is
    // saved and announced separately.
    _persistCategories(true);
    // A list that just became private stops being pinned.
    ensurePinnedListStillValid(true);
    _succeed();
    return true;
}

// An unknown id is no error: nothing is removed, the catalogue is saved again and the result is
// true.
bool SettingsController::deleteCategory(const QString &id)
{
    m_categories.removeIf([&id](const TodoCategory &category) { return category.id == id; });
    // Having no pin never equals an id, not even an empty one.
    const bool unpinned = m_pinnedListId == id;
    if (unpinned)
        m_pinnedListId.reset();
    _persistCategories(true);
    // The pin was reset before the lists were persisted, and that call has already asked for the
    // sync, so a second request is not needed.
    if (unpinned)
        _persistPinnedListId(false);
    _succeed();
    return true;
}

// Repairs lists whose id is empty or only spaces. It saves without a sync request and does not
// notify.
void SettingsController::ensureCategoryIds()
{
    bool changed = false;
    for (TodoCategory &category : m_categories) {
        if (!trimText(category.id).isEmpty())
            continue;
        category.id = TodoCategory::legacyIdForName(category.name);
        changed = true;
    }
    if (changed)
        _persistCategories(false);
}

// Returns a cleaned copy and leaves m_categories alone. A list whose name is blank after trimming
// is dropped; the others keep their order.
QList<TodoCategory> SettingsController::_normalizedExternalCategories(const QList<TodoCategory> &lists) const
{
    QList<TodoCategory> normalized;
    for (const TodoCategory &list : lists) {
        const QString name = trimText(list.name);
        if (name.isEmpty())
            continue;
        TodoCategory category = list;
        // The id is derived from the trimmed name, so " Work " and "Work" get the same one.
        if (trimText(category.id).isEmpty())
            category.id = TodoCategory::legacyIdForName(name);
        category.name = name;
        category.note = trimText(list.note);
        category.iconId = TodoListIcons::normalize(list.iconId);
        category.groups = TodoListGroup::ensureDefaults(list.groups);
        normalized.append(category);
    }
    return normalized;
}

void SettingsController::applySyncedCategories(const QList<TodoCategory> &lists)
{
    QList<TodoCategory> normalized = _normalizedExternalCategories(lists);
    // A pull without one usable list is ignored, so it cannot empty the local catalogue. Comparing
    // after the clean-up avoids a save and a notification for differences that the clean-up
    // removes.
    if (normalized.isEmpty() || categoriesEqual(normalized, m_categories))
        return;
    m_categories = std::move(normalized);
    // A pulled catalogue is not uploaded again.
    _persistCategories(false);
    ensurePinnedListStillValid(false);
    _notify();
}

// Unlike a pull, an import is saved and announced even when it equals the present lists.
void SettingsController::applyImportedCategories(const QList<TodoCategory> &lists, bool queueSync)
{
    QList<TodoCategory> normalized = _normalizedExternalCategories(lists);
    if (normalized.isEmpty())
        return;
    m_categories = std::move(normalized);
    _persistCategories(queueSync);
    _notify();
}

// Takes the lists as given, without the clean-up, and accepts an empty catalogue: the new account
// may have no lists.
void SettingsController::replaceCategoriesForAccountSwitch(const QList<TodoCategory> &lists)
{
    if (categoriesEqual(lists, m_categories))
        return;
    m_categories = lists;
    _persistCategories(false);
    _notify();
}

// Smart lists are recognised by id alone and have no entry in m_categories. Any other id must
// belong to an existing list that is not private.
bool SettingsController::_isPinnable(const QString &id) const
{
    if (AppConstants::isPinnedSmartListId(id))
        return true;
    const auto category = categoryById(m_categories, id);
    return category && !category->isPrivate();
}

// A blank id means unpin. A refused id returns false without setting m_lastError or notifying.
bool SettingsController::setPinnedListId(const std::optional<QString> &id)
{
    const std::optional<QString> pin = trimmedOrNone(id);
    if (pin == m_pinnedListId)
        return true;
    if (pin && !_isPinnable(*pin))
        return false;
    m_pinnedListId = pin;
    _persistPinnedListId(true);
    _notify();
    return true;
}

void SettingsController::applySyncedPinnedListId(const std::optional<QString> &id, bool hasKey)
{
    // A missing key says nothing about the pin, so the local one stays; a key with no id is an
    // order to unpin.
    if (!hasKey)
        return;
    std::optional<QString> pin = trimmedOrNone(id);
    if (pin == m_pinnedListId)
        return;
    // An id that cannot be pinned here clears the local pin instead of keeping it. With "a" pinned
    // and an unknown "b" pulled, the result is no pin, so lists from the same pull have to be
    // applied first.
    if (pin && !_isPinnable(*pin))
        pin.reset();
    m_pinnedListId = pin;
    _persistPinnedListId(false);
    _notify();
}

// Drops a pin whose list is gone or has become private; a valid pin costs no save and no
// notification.
void SettingsController::ensurePinnedListStillValid(bool queueSync)
{
    if (!m_pinnedListId || _isPinnable(*m_pinnedListId))
        return;
    m_pinnedListId.reset();
    _persistPinnedListId(queueSync);
    _notify();
}

void SettingsController::markPinnedListWidgetGuideSeen()
{
    if (m_pinnedListWidgetGuideSeen)
        return;
    _setBool(true, SettingsKeys::pinnedListWidgetGuideSeen, m_pinnedListWidgetGuideSeen);
}

} // namespace vellora
