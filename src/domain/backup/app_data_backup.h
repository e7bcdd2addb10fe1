#pragma once

#include "core/date_time.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/palette.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_category.h"

#include <QList>
#include <QString>

#include <optional>

namespace vellora {

// A backup file the program refuses to import. The message is one of the fixed Chinese texts
// below and is shown as it is.
class AppDataBackupRejected : public StateError
{
public:
    using StateError::StateError;
};

// The content of a backup file: every to-do (deletion marks included), the lists and the stored
// appearance and behaviour settings, for moving data between devices without an account.
struct AppDataBackup
{
    static constexpr QStringView kFormat = u"vellora.backup";
    static constexpr int kVersion = 1;

    static const QString kNotABackupMessage;
    static const QString kVersionTooNewMessage;
    static const QString kMissingTodosMessage;
    static const QString kInvalidFileMessage;

    int version = kVersion;
    // Always UTC.
    DateTime exportedAt{};
    QList<Todo> todos{};
    QList<TodoCategory> categories{};

    // Stored setting values; none where the setting has no stored value.
    std::optional<QString> language{};
    std::optional<QString> colorSchemeId{};
    // Only when the user saved a custom palette, whichever scheme is selected.
    std::optional<AppPaletteSeeds> customPalette{};
    std::optional<bool> reduceMotion{};
    std::optional<QString> fontFamilyId{};
    std::optional<QString> customFontFamily{};
    std::optional<double> fontScale{};
    std::optional<bool> ambientSound{};
    std::optional<bool> showsCompanionOverlay{};
    std::optional<bool> notificationsEnabled{};
    std::optional<bool> autoMinimizeOnFocusStart{};
    std::optional<int> syncIntervalMinutes{};

    // "format", "version", "exportedAt" (UTC), "todos", "categories", "settings" (only the set
    // values; "customFontFamily" also not when empty).
    Json toJson() const;

    // Reads a decoded file. Refuses (AppDataBackupRejected) a foreign "format", a version above 1
    // and a file without a "todos" list; a setting of the wrong kind, an unreadable to-do or list,
    // or a bad "exportedAt" throw FormatError. Everything else is read leniently: a missing format
    // or version counts as this one, lists without a name are dropped, unreadable optional parts
    // are left out. A missing "exportedAt" becomes the clock's now.
    static AppDataBackup fromJson(const Json &object, const Clock &clock);

    // The import merge: local to-dos keep their place; an imported to-do of a new id is added, one
    // of a known id replaces the local one when it is newer, or equally new and a deletion mark
    // where the local one is not. The result is ordered by sortOrder (stable).
    static QList<Todo> mergeTodos(const QList<Todo> &local, const QList<Todo> &imported);
};

} // namespace vellora
