/*
 * Turns the user's to-dos, categories and settings into one JSON backup object, reads such an
 * object back, and merges imported to-dos into the local ones. Reading checks the outer structure
 * first and rejects a file whose format, version or to-do list does not fit; only then does it
 * take the entries and settings. Settings are optional values, written only when set, so a backup
 * can leave a setting undecided. Merging is a separate step working on plain lists, so reading a
 * backup changes no local data.
 */
#include "domain/backup/app_data_backup.h"

#include "core/text.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace vellora {

// The texts carried by AppDataBackupRejected, one for each reason fromJson refuses a file.
const QString AppDataBackup::kNotABackupMessage = QStringLiteral("不是青禾小簿备份文件。");
const QString AppDataBackup::kVersionTooNewMessage = QStringLiteral("备份文件版本过新，请先升级 App。");
const QString AppDataBackup::kMissingTodosMessage = QStringLiteral("备份文件缺少待办数据。");
const QString AppDataBackup::kInvalidFileMessage = QStringLiteral("备份文件格式无效。");

namespace {

// A decimal integer in text (blanks around it and a sign allowed); none otherwise.
std::optional<qint64> parseDecimal(const QString &text)
{
    // toLongLong also clears ok when the number does not fit 64 bits, so an overflowing text gives
    // none, just like "12.5" or an empty one.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// An integer is taken as it is, text is parsed; anything else (a real, a flag) has no integer form.
std::optional<qint64> integerOrDecimalText(const Json &value)
{
    // Must be tested before is_number_integer, which is true for unsigned values too. Above the
    // qint64 range the value is capped: 9223372036854775808 read directly as qint64 would turn
    // negative, and as a version it would then pass the "too new" check.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<quint64>();
        return unsignedValue > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                           : qint64(unsignedValue);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_string())
        return parseDecimal(json::toQString(value));
    return std::nullopt;
}

void readSettings(const Json &settings, AppDataBackup &backup)
{
    backup.language = json::optionalString(settings, "language");
    backup.colorSchemeId = json::optionalString(settings, "colorSchemeId");
    backup.fontFamilyId = json::optionalString(settings, "fontFamilyId");
    backup.customFontFamily = json::optionalString(settings, "customFontFamily");
    backup.reduceMotion = json::optionalBool(settings, "reduceMotion");
    backup.ambientSound = json::optionalBool(settings, "ambientSound");
    backup.showsCompanionOverlay = json::optionalBool(settings, "showsCompanionOverlay");
    backup.notificationsEnabled = json::optionalBool(settings, "notificationsEnabled");
    backup.autoMinimizeOnFocusStart = json::optionalBool(settings, "autoMinimizeOnFocusStart");

    if (const auto it = settings.find("customPalette"); it != settings.end())
        backup.customPalette = AppPaletteSeeds::fromJson(*it);
    // Whole numbers count as well, so 1 is read as 1.0; a number written as text leaves the scale
    // unset, unlike the sync interval below.
    if (const auto it = settings.find("fontScale"); it != settings.end() && it->is_number())
        backup.fontScale = it->get<double>();
    if (const auto it = settings.find("syncIntervalMinutes"); it != settings.end()) {
        const auto minutes = integerOrDecimalText(*it);
        // The range is checked before narrowing to int: 3000000000 leaves the interval unset
        // instead of wrapping to another number.
        if (minutes && *minutes >= std::numeric_limits<int>::min() && *minutes <= std::numeric_limits<int>::max())
            backup.syncIntervalMinutes = int(*minutes);
    }
}

Json settingsToJson(const AppDataBackup &backup)
{
    Json settings = Json::object();
    // An unset value writes no key at all, which keeps "not set" apart from an empty text or
    // false.
    const auto putText = [&](const char *key, const std::optional<QString> &value) {
        if (value)
            settings[key] = json::toStd(*value);
    };
    const auto putBool = [&](const char *key, const std::optional<bool> &value) {
        if (value)
            settings[key] = *value;
    };
    putText("language", backup.language);
    putText("colorSchemeId", backup.colorSchemeId);
    if (backup.customPalette)
        settings["customPalette"] = backup.customPalette->toJson();
    putBool("reduceMotion", backup.reduceMotion);
    putText("fontFamilyId", backup.fontFamilyId);
    // Unlike the other texts, an empty family name is left out as if it were unset.
    if (backup.customFontFamily && !backup.customFontFamily->isEmpty())
        settings["customFontFamily"] = json::toStd(*backup.customFontFamily);
    if (backup.fontScale)
        settings["fontScale"] = *backup.fontScale;
    putBool("ambientSound", backup.ambientSound);
    putBool("showsCompanionOverlay", backup.showsCompanionOverlay);
    putBool("notificationsEnabled", backup.notificationsEnabled);
    putBool("autoMinimizeOnFocusStart", backup.autoMinimizeOnFocusStart);
    if (backup.syncIntervalMinutes)
        settings["syncIntervalMinutes"] = *backup.syncIntervalMinutes;
    return settings;
}

} // namespace

Json AppDataBackup::toJson() const
{
    Json todoList = Json::array();
    for (const Todo &todo : todos)
        todoList.push_back(todo.toJson());
    Json categoryList = Json::array();
    for (const TodoCategory &category : categories)
        categoryList.push_back(category.toJson());

    Json object = Json::object();
    object["format"] = json::toStd(kFormat.toString());
    object["version"] = version;
    object["exportedAt"] = json::toStd(exportedAt.toUtc().toIso8601());
    object["todos"] = std::move(todoList);
    object["categories"] = std::move(categoryList);
    object["settings"] = settingsToJson(*this);
    return object;
}

AppDataBackup AppDataBackup::fromJson(const Json &object, const Clock &clock)
{
    if (!object.is_object())
        throw AppDataBackupRejected(kInvalidFileMessage);

    // A missing "format" is accepted; one that is present must be the exact text. This comes
    // before the version check, so a foreign file is reported as not a backup rather than as too
    // new.
    if (const auto it = object.find("format"); it != object.end()) {
        if (!it->is_string() || json::toQString(*it) != kFormat)
            throw AppDataBackupRejected(kNotABackupMessage);
    }

    AppDataBackup backup;
    // A version that is missing or has no integer form, such as true or 1.5, counts as the current
    // one.
    qint64 version = kVersion;
    if (const auto it = object.find("version"); it != object.end())
        version = integerOrDecimalText(*it).value_or(kVersion);
    if (version > kVersion)
        throw AppDataBackupRejected(kVersionTooNewMessage);
    // Older versions read as this one: the layout has not changed since the first.
    backup.version = int(std::max<qint64>(version, std::numeric_limits<int>::min()));

    const auto todos = object.find("todos");
    if (todos == object.end() || !todos->is_array())
        throw AppDataBackupRejected(kMissingTodosMessage);
    for (const Json &element : *todos) {
        if (element.is_object())
            backup.todos.append(Todo::fromJson(element));
    }

    // Categories may be absent, unlike to-dos; those whose name is blank after trimming are
    // dropped.
    if (const auto it = object.find("categories"); it != object.end() && it->is_array()) {
        for (const Json &element : *it) {
            if (!element.is_object())
                continue;
            TodoCategory category = TodoCategory::fromJson(element);
            if (!trimText(category.name).isEmpty())
                backup.categories.append(std::move(category));
        }
    }

    if (const auto it = object.find("settings"); it != object.end() && it->is_object())
        readSettings(*it, backup);

    if (const auto it = object.find("exportedAt"); it == object.end() || it->is_null()) {
        backup.exportedAt = clock.now().toUtc();
    } else {
        // A present value of the wrong type fails with FormatError, not AppDataBackupRejected, so
        // callers have to expect both.
        if (!it->is_string())
            throw FormatError(QStringLiteral("\"exportedAt\" must be text"));
        backup.exportedAt = DateTime::parse(json::toQString(*it)).toUtc();
    }
    return backup;
}

QList<Todo> AppDataBackup::mergeTodos(const QList<Todo> &local, const QList<Todo> &imported)
{
    // Keyed by id: a repeated id keeps its first place and its last value.
    QList<Todo> merged;
    QHash<QString, qsizetype> indexById;
    merged.reserve(local.size() + imported.size());
    indexById.reserve(local.size() + imported.size());
    for (const Todo &todo : local) {
        // Among local duplicates the later entry replaces the earlier one without comparing times.
        if (const auto found = indexById.constFind(todo.id); found != indexById.constEnd()) {
            merged[*found] = todo;
            continue;
        }
        indexById.insert(todo.id, merged.size());
        merged.append(todo);
    }

    for (const Todo &incoming : imported) {
        const auto found = indexById.constFind(incoming.id);
        if (found == indexById.constEnd()) {
            // Indexed too, so a repeat of this id later in the import is compared by time with
            // this entry.
            indexById.insert(incoming.id, merged.size());
            merged.append(incoming);
            continue;
        }
        Todo &current = merged[*found];
        const bool newer = incoming.updatedAt.isAfter(current.updatedAt);
        // On equal times a deletion beats a live to-do; in every other tie the entry already
        // merged stays. With both at 10:00, an imported deleted copy replaces a live local one,
        // but an imported live copy does not revive a deleted one.
        const bool deletedAtSameTime = incoming.updatedAt.isAtSameMomentAs(current.updatedAt)
                                       && incoming.deletedAt.has_value() && !current.deletedAt.has_value();
        if (newer || deletedAtSameTime)
            current = incoming;
    }
    // Has to come last, since sorting makes the positions in indexById stale. Being stable, it
    // keeps merge order among equal sortOrder values: local to-dos come before newly imported
    // ones.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Todo &a, const Todo &b) { return a.sortOrder < b.sortOrder; });
    return merged;
}

} // namespace vellora
