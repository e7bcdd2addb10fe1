/*
 * Keeps one trimmed id in the preferences and shields callers from storage trouble: a
 * std::exception during a read is logged and becomes none, and one during a write is logged while
 * the task still finishes normally.
 */
#include "data/local/todo_library_preference_store.h"

#include "core/logging.h"
#include "core/text.h"

namespace vellora {

TodoLibraryPreferenceStore::TodoLibraryPreferenceStore(PreferencesStore &preferences)
    : m_preferences(preferences)
{}

QCoro::Task<std::optional<QString>> TodoLibraryPreferenceStore::loadLastProfessionId()
{
    try {
        auto read = m_preferences.getString(kKey.toString());
        const std::optional<QString> stored = co_await std::move(read);
        co_return trimmedOrNone(stored);
    } catch (const std::exception &error) {
        qCWarning(lcPrefs) << "The last library profession could not be read:" << error.what();
    }
    co_return std::nullopt;
}

QCoro::Task<void> TodoLibraryPreferenceStore::saveLastProfessionId(QString id)
{
    const QString trimmed = trimText(id);
    if (trimmed.isEmpty())
        co_return;
    try {
        auto write = m_preferences.set(kKey.toString(), trimmed);
        // Awaited inside the try block, because an error from the write surfaces here and would
        // otherwise reach the caller.
        co_await std::move(write);
    } catch (const std::exception &error) {
        qCWarning(lcPrefs) << "The last library profession could not be saved:" << error.what();
    }
}

} // namespace vellora
