// The lists of the catalogue: creating, editing, deleting and replacing them, the pinned list,
// and reading them at load.
#include "application/state/list_catalogue.h"

#include "application/state/settings_keys.h"
#include "application/state/stored_settings.h"
#include "core/app_constants.h"
#include "core/async.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/list_icons.h"
#include "core/logging.h"
#include "core/text.h"
#include "domain/todo/todo_background_color_id.h"
#include "domain/todo/todo_limits.h"

#include <algorithm>

namespace vellora {

namespace {

// Keeps a catalogue value the load could not fully read under a key of its own, once per
// distinct value. The original key is left alone: the next save of the catalogue replaces it.
QCoro::Task<void> keepUnreadableCategories(PreferencesStore *prefs, PrefValue value, QString backupKey)
{
    // Both arguments are held by value because the caller starts this task and returns without
    // waiting, so references into the load would dangle once it suspends here.
    QCoro::Task<QMap<QString, PrefValue>> readKept = prefs->getAll(SettingsKeys::todoCategoriesUnreadablePrefix);
    const QMap<QString, PrefValue> kept = co_await std::move(readKept);
    for (const PrefValue &earlier : kept) {
        // Values are compared, not keys: every attempt brings a new backupKey, so only equal
        // contents reveal a copy that is already there. Without this, a damaged value left in
        // place would gain another copy at each load.
        if (earlier == value)
            co_return;
    }
    qCWarning(lcPrefs).noquote() << "Kept the stored lists aside under" << backupKey;
    QCoro::Task<void> write = prefs->set(backupKey, value);
    co_await std::move(write);
}

} // namespace

ListCatalogue::ListCatalogue(SettingsCore &core, QObject *parent)
    : SettingsPart(core, parent)
{}

// Writes the whole catalogue as one JSON text, so array order is the order of the lists. queueSync
// is false where the change came from outside or is mere repair, true where the user made it.
void ListCatalogue::persistCategories(bool queueSync)
{
    Json array = Json::array();
    for (const TodoCategory &category : m_categories)
        array.push_back(category.toJson());
    saveValue(SettingsKeys::todoCategories, json::toCompactText(array));
    // The callback is optional, and calling an empty std::function would throw.
    if (queueSync && m_onCategoriesChanged)
        m_onCategoriesChanged();
}

void ListCatalogue::persistPinnedListId(bool queueSync)
{
    // Having no pin is stored as a missing key, not as empty text; applyStored reads both as no
    // pin.
    if (m_pinnedListId) {
        saveValue(SettingsKeys::pinnedListId, *m_pinnedListId);
    } else {
        save(SettingsKeys::pinnedListId,
             [](PreferencesStore &prefs) { return prefs.remove(SettingsKeys::pinnedListId); });
    }
    if (queueSync && m_onCategoriesChanged)
        m_onCategoriesChanged();
}

// Every refusal comes before the first change to m_categories, so a failed save leaves the
// catalogue and the store as they were.
bool ListCatalogue::saveCategory(const QString &iconId, const QString &name, const QString &note,
                                 const SaveCategoryOptions &options)
{
    const QString trimmedName = trimText(name);
    const QString trimmedNote = trimText(note);
    const QString icon = TodoListIcons::normalize(iconId);
    const QString color = TodoBackgroundColorId::fromStorage(options.backgroundColorId).storageName();
    const auto &previousId = options.previousId;

    // For a new list previousId is empty and differs from every id, so all lists are compared.
    // When editing, the list itself is left out, so it can be saved under its present name. The
    // comparison is exact after trimming the input: " Work " clashes with "Work", while "work"
    // does not.
    const bool nameTaken = std::any_of(m_categories.cbegin(), m_categories.cend(), [&](const TodoCategory &other) {
        return other.id != previousId && other.name == trimmedName;
    });
    // Lengths are counted in UTF-16 units after trimming, so many emoji count as two. A note that
    // is too long is refused with the name's error code.
    if (trimmedName.isEmpty() || trimmedName.size() > TodoLimits::kListName
        || trimmedNote.size() > TodoLimits::kListNote || nameTaken)
        return fail(AppErrorCode::categoryNameInvalid);

    if (!previousId) {
        // Only creation is limited: with 100 lists the next one is refused, but the existing ones
        // can still be edited. Without a callback the user counts as signed out.
        if (m_isSyncSignedIn && m_isSyncSignedIn() && m_categories.size() >= kSignedInCategoryLimit)
            return fail(AppErrorCode::syncQuotaListExceeded);
        const QString legacyId = TodoCategory::legacyIdForName(trimmedName);
        TodoCategory created;
        // The name-based id may be in use although the name is free, because an edit passes no new
        // id to copyWith. After "Work" is renamed to "Home", a new "Work" finds its id occupied
        // and gets a generated one.
        created.id = categoryById(m_categories, legacyId) ? TodoCategory::generateId(clock()) : legacyId;
        // The requested id wins only while it is not empty and no list has it; otherwise the id
        // chosen above stands.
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
            return fail(AppErrorCode::categoryNotFound);
        // The loop does not stop at the first match, so lists that share an id are all edited,
        // just as deleteCategory removes them all.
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

    persistCategories(true);
    // A list that just became private stops being pinned.
    ensurePinnedListStillValid(true);
    succeed();
    return true;
}

// An unknown id is no error: the catalogue is written again and the result is still true.
bool ListCatalogue::deleteCategory(const QString &id)
{
    m_categories.removeIf([&id](const TodoCategory &category) { return category.id == id; });
    const bool unpinned = m_pinnedListId == id;
    // The pin is cleared before persistCategories runs the callback, so whatever the callback
    // reads from here already lacks the deleted list's pin.
    if (unpinned)
        m_pinnedListId.reset();
    persistCategories(true);
    // The upload was already asked for by persistCategories(true), so the pin is only stored.
    if (unpinned)
        persistPinnedListId(false);
    succeed();
    return true;
}

void ListCatalogue::ensureCategoryIds()
{
    // Tracks whether anything was mended, so a catalogue with complete ids causes no write.
    bool changed = false;
    for (TodoCategory &category : m_categories) {
        if (!trimText(category.id).isEmpty())
            continue;
        category.id = TodoCategory::legacyIdForName(category.name);
        changed = true;
    }
    if (changed)
        persistCategories(false);
}

// Works on copies and keeps the incoming order. Lists whose name is blank after trimming are
// dropped, so the result can be empty even when the input is not; the callers check for that.
QList<TodoCategory> ListCatalogue::normalizedExternalCategories(const QList<TodoCategory> &lists) const
{
    QList<TodoCategory> normalized;
    for (const TodoCategory &list : lists) {
        const QString name = trimText(list.name);
        if (name.isEmpty())
            continue;
        TodoCategory category = list;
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

void ListCatalogue::applySyncedCategories(const QList<TodoCategory> &lists)
{
    QList<TodoCategory> normalized = normalizedExternalCategories(lists);
    // An empty result is ignored, so a pull without usable lists cannot wipe the catalogue.
    // Comparing after normalisation means that extra spaces around a name, for example, cause no
    // write.
    if (normalized.isEmpty() || categoriesEqual(normalized, m_categories))
        return;
    m_categories = std::move(normalized);
    // A pulled catalogue is not uploaded again.
    persistCategories(false);
    // Must follow the assignment, because isPinnable looks the pin up in m_categories.
    ensurePinnedListStillValid(false);
    notify();
}

void ListCatalogue::applyImportedCategories(const QList<TodoCategory> &lists, bool queueSync)
{
    QList<TodoCategory> normalized = normalizedExternalCategories(lists);
    if (normalized.isEmpty())
        return;
    m_categories = std::move(normalized);
    persistCategories(queueSync);
    notify();
}

void ListCatalogue::replaceCategoriesForAccountSwitch(const QList<TodoCategory> &lists)
{
    // Unlike a sync or an import, an empty list is accepted here: an account without lists must
    // not keep showing those of the previous one.
    if (categoriesEqual(lists, m_categories))
        return;
    m_categories = lists;
    persistCategories(false);
    notify();
}

bool ListCatalogue::isPinnable(const QString &id) const
{
    if (AppConstants::isPinnedSmartListId(id))
        return true;
    // An id that no list has is not pinnable either, which is how the pin of a vanished list gets
    // dropped.
    const auto category = categoryById(m_categories, id);
    return category && !category->isPrivate();
}

bool ListCatalogue::setPinnedListId(const std::optional<QString> &id)
{
    const std::optional<QString> pin = trimmedOrNone(id);
    if (pin == m_pinnedListId)
        return true;
    // A missing or blank id skips this check and clears the pin.
    if (pin && !isPinnable(*pin))
        return false;
    m_pinnedListId = pin;
    persistPinnedListId(true);
    notify();
    return true;
}

void ListCatalogue::applySyncedPinnedListId(const std::optional<QString> &id, bool hasKey)
{
    // A missing key says nothing about the pin and leaves it alone, while a key with a blank value
    // removes it.
    if (!hasKey)
        return;
    std::optional<QString> pin = trimmedOrNone(id);
    if (pin == m_pinnedListId)
        return;
    // Where setPinnedListId refuses an unsuitable id, a pulled one clears the pin. The check uses
    // the lists held now, so a list arriving in the same sync must be applied first, or its pin is
    // lost.
    if (pin && !isPinnable(*pin))
        pin.reset();
    m_pinnedListId = pin;
    persistPinnedListId(false);
    notify();
}

void ListCatalogue::ensurePinnedListStillValid(bool queueSync)
{
    if (!m_pinnedListId || isPinnable(*m_pinnedListId))
        return;
    m_pinnedListId.reset();
    persistPinnedListId(queueSync);
    notify();
}

void ListCatalogue::markPinnedListWidgetGuideSeen()
{
    if (m_pinnedListWidgetGuideSeen)
        return;
    setBool(true, SettingsKeys::pinnedListWidgetGuideSeen, m_pinnedListWidgetGuideSeen);
}

// --- Load ---------------------------------------------------------------------------------------

void ListCatalogue::applyStored(const StoredSettings &stored)
{
    // A key that was not read leaves the member untouched; one that was read but has no text
    // clears it.
    if (stored.wasRead(SettingsKeys::pinnedListId)) {
        const QString pinned = trimText(stored.text(SettingsKeys::pinnedListId).value_or(QString()));
        m_pinnedListId = pinned.isEmpty() ? std::nullopt : std::optional(pinned);
    }
    stored.readFlag(SettingsKeys::pinnedListWidgetGuideSeen, m_pinnedListWidgetGuideSeen, false);
    // No normalisation here: the root mends ids once the to-dos are restored.
    if (stored.wasRead(SettingsKeys::todoCategories))
        readCategories(stored.value(SettingsKeys::todoCategories));
}

void ListCatalogue::readCategories(const std::optional<PrefValue> &stored)
{
    if (!stored)
        return;
    // Whatever cannot be read is kept aside before anything can overwrite it.
    const auto keepAside = [this, &stored] {
        const QString backupKey =
            SettingsKeys::todoCategoriesUnreadablePrefix + QString::number(IdSource::nextMicroseconds(clock()));
        // The value is copied into the task, so the backup does not depend on the original key,
        // which a later save may replace meanwhile.
        startDetached(keepUnreadableCategories(store(), *stored, backupKey),
                      QStringLiteral("Keeping unreadable lists aside"));
    };
    const QString *text = std::get_if<QString>(&*stored);
    Json array;
    try {
        // A value of the wrong kind is turned into a FormatError so that it takes the same path as
        // broken JSON or a non-array: it is logged and kept aside, and m_categories stays
        // unchanged.
        if (!text)
            throw FormatError(QStringLiteral("the value is a %1, not text").arg(prefValueKindName(*stored)));
        array = json::parse(*text);
        json::requireArray(array, "The stored lists");
    } catch (const FormatError &error) {
        qCWarning(lcPrefs).noquote() << "The stored lists cannot be read:" << error.text();
        keepAside();
        return;
    }

    QList<TodoCategory> categories;
    qsizetype skipped = 0;
    // Each element has its own try, so one bad list does not cost the others. Of three elements
    // with a broken second, two are loaded, skipped is 1, and the complete stored text is kept
    // aside, not just the broken element.
    for (const Json &element : array) {
        try {
            categories.append(TodoCategory::fromJson(element));
        } catch (const FormatError &error) {
            ++skipped;
            qCWarning(lcPrefs).noquote() << "Skipped a stored list that cannot be read:" << error.text();
        }
    }
    m_categories = std::move(categories);
    if (skipped > 0)
        keepAside();
}

} // namespace vellora
