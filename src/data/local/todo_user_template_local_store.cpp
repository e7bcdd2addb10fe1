#include "data/local/todo_user_template_local_store.h"

#include "core/errors.h"
#include "core/logging.h"
#include "data/local/unreadable_values.h"

namespace vellora {

TodoUserTemplateLocalStore::TodoUserTemplateLocalStore(PreferencesStore &preferences, const Clock &clock)
    : m_preferences(preferences)
    , m_clock(clock)
{}

QCoro::Task<QList<TodoUserTemplate>> TodoUserTemplateLocalStore::load()
{
    std::optional<PrefValue> stored;
    try {
        auto read = m_preferences.get(kKey.toString());
        stored = co_await std::move(read);
    } catch (const std::exception &error) {
        qCWarning(lcPrefs) << "Templates could not be read:" << error.what();
        co_return QList<TodoUserTemplate>{};
    }
    if (!stored)
        co_return QList<TodoUserTemplate>{};
    const QString *text = std::get_if<QString>(&*stored);
    if (!text) {
        qCWarning(lcPrefs).noquote() << "Templates are stored as" << prefValueKindName(*stored) << "instead of text";
        co_return QList<TodoUserTemplate>{};
    }
    if (text->isEmpty())
        co_return QList<TodoUserTemplate>{};

    QList<TodoUserTemplate> templates;
    bool complete = true;
    try {
        const Json value = json::parse(*text);
        if (!value.is_null()) {
            json::requireArray(value, "The stored templates");
            for (const Json &element : value) {
                try {
                    TodoUserTemplate read = TodoUserTemplate::fromJson(element, m_clock);
                    if (!read.title.isEmpty())
                        templates.append(std::move(read));
                } catch (const FormatError &error) {
                    complete = false;
                    qCWarning(lcPrefs).noquote() << "Skipped a stored template that cannot be read:" << error.text();
                }
            }
        }
    } catch (const FormatError &error) {
        complete = false;
        qCWarning(lcPrefs).noquote() << "The stored templates cannot be read:" << error.text();
    }
    if (!complete) {
        auto keep = keepUnreadable(*text);
        co_await std::move(keep);
    }
    co_return templates;
}

QCoro::Task<void> TodoUserTemplateLocalStore::save(QList<TodoUserTemplate> templates)
{
    const QString text = encodeStoredList(templates, [](const TodoUserTemplate &value) { return value.toJson(); });
    try {
        auto write = m_preferences.set(kKey.toString(), text);
        co_await std::move(write);
    } catch (const std::exception &error) {
        qCWarning(lcPrefs) << "Templates could not be saved:" << error.what();
    }
}

QCoro::Task<void> TodoUserTemplateLocalStore::keepUnreadable(QString storedText)
{
    try {
        auto write = m_preferences.set(kUnreadableKey.toString(), storedText);
        co_await std::move(write);
    } catch (const std::exception &error) {
        qCWarning(lcPrefs) << "Unreadable templates could not be kept aside:" << error.what();
    }
}

} // namespace vellora
