#pragma once

#include "application/state/settings_part.h"
#include "domain/todo/todo_category.h"
#include "domain/todo/todo_list_group.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vellora {

class StoredSettings;

// The optional arguments of ListCatalogue::saveCategory.
struct SaveCategoryOptions
{
    // A colour storage name; absent or unknown is saved as "none".
    std::optional<QString> backgroundColorId{};
    // Removes the hash of an edited list, winning over passwordHash.
    bool clearPasswordHash = false;
    std::optional<QString> passwordHash{};
    // The list to edit; none creates a new list.
    std::optional<QString> previousId{};
    // The id a new list takes (the editor's fallback list) when no list has it; none: the id of
    // its name.
    std::optional<QString> newId{};
};

// The user's lists ("settings.todoCategories"): creating, editing, deleting and replacing them,
// their order and folding on the home page, the groups within a list, and the pinned list. A
// part of SettingsController, which loads it. Refused operations say why in lastError.
//
// list_catalogue.cpp holds the lists and the pin, list_catalogue_groups.cpp order and groups.
class ListCatalogue : public SettingsPart
{
    Q_OBJECT

public:
    // The lists a signed-in user may keep.
    static constexpr qsizetype kSignedInCategoryLimit = 100;

    explicit ListCatalogue(SettingsCore &core, QObject *parent = nullptr);

    const QList<TodoCategory> &categories() const { return m_categories; }
    const std::optional<QString> &pinnedListId() const { return m_pinnedListId; }
    bool pinnedListWidgetGuideSeen() const { return m_pinnedListWidgetGuideSeen; }

    // The root answers whether a sync user is signed in (the 100-list limit applies then).
    void setIsSyncSignedIn(std::function<bool()> isSignedIn) { m_isSyncSignedIn = std::move(isSignedIn); }
    // The root queues the lists document for upload when a change made here asks for it.
    void setOnCategoriesChanged(std::function<void()> callback) { m_onCategoriesChanged = std::move(callback); }

    // Creates a list, or edits the list `previousId`. False with "categoryNameInvalid",
    // "syncQuotaListExceeded" or "categoryNotFound" (the edited list is gone) in lastError.
    bool saveCategory(const QString &iconId, const QString &name, const QString &note,
                      const SaveCategoryOptions &options = {});
    // Removes every list with this id (and the pin on it). Always true.
    bool deleteCategory(const QString &id);
    // Gives lists with a blank id their name-based id; writes without a notification.
    void ensureCategoryIds();
    // Pulled lists, normalised; written without queueing an upload.
    void applySyncedCategories(const QList<TodoCategory> &lists);
    // Lists of a backup, normalised, replacing the catalogue without comparison.
    void applyImportedCategories(const QList<TodoCategory> &lists, bool queueSync);
    // Another account's lists, unchanged.
    void replaceCategoriesForAccountSwitch(const QList<TodoCategory> &lists);
    // A smart-list id, a list that is not private, or blank (no pin). False for anything else.
    bool setPinnedListId(const std::optional<QString> &id);
    void applySyncedPinnedListId(const std::optional<QString> &id, bool hasKey);
    void ensurePinnedListStillValid(bool queueSync);
    void markPinnedListWidgetGuideSeen();

    // Indices among the reorderable lists (expanded, with a name), as a drop reports them: a
    // move down names the position after the drop target.
    bool reorderCategories(qsizetype oldIndex, qsizetype newIndex);
    bool setCategoryCollapsed(const QString &id, bool collapsed);
    std::optional<QString> addTodoGroup(const QString &listId, const QString &name);
    bool renameTodoGroup(const QString &listId, const QString &groupId, const QString &name);
    bool moveTodoGroup(const QString &listId, const QString &groupId, bool up);
    bool deleteTodoGroup(const QString &listId, const QString &groupId);
    bool setTodoGroupCollapsed(const QString &listId, const QString &groupId, bool collapsed);
    bool setTodoGroupSortMode(const QString &listId, const QString &groupId, TodoGroupSortMode mode);

private:
    friend class SettingsController;

    // Load step: the pin, the guide flag and the lists. What cannot be read is kept aside.
    void applyStored(const StoredSettings &stored);
    void readCategories(const std::optional<PrefValue> &stored);

    void persistCategories(bool queueSync);
    void persistPinnedListId(bool queueSync);
    QList<TodoCategory> normalizedExternalCategories(const QList<TodoCategory> &lists) const;
    bool isPinnable(const QString &id) const;
    // The list's index, and the rebuilt list stored in its place.
    qsizetype categoryIndex(const QString &id) const;
    void storeGroups(qsizetype index, const QList<TodoListGroup> &groups);
    // Applies `change` to one group (found after ensureDefaults); stores and notifies only when it
    // reports a change. False when the list or the group does not exist.
    bool updateGroup(const QString &listId, const QString &groupId, const std::function<bool(TodoListGroup &)> &change);

    QList<TodoCategory> m_categories;
    std::optional<QString> m_pinnedListId;
    bool m_pinnedListWidgetGuideSeen = false;
    std::function<bool()> m_isSyncSignedIn;
    std::function<void()> m_onCategoriesChanged;
};

} // namespace vellora
