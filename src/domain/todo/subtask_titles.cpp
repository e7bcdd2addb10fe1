/*
 * Reads subtask titles from JSON and cleans them. The reader only checks kinds and collects raw
 * texts; trimming, dropping and cutting are left to the cleaner, so titles from any source follow
 * the same rules.
 */
#include "domain/todo/subtask_titles.h"

#include "core/errors.h"
#include "core/text.h"
#include "domain/todo/todo_limits.h"

namespace vellora {

QStringList cleanSubtaskTitles(const QStringList &titles)
{
    QStringList cleaned;
    cleaned.reserve(titles.size());
    for (const QString &title : titles) {
        // Trimmed before the cut, so surrounding blanks do not count towards the limit.
        const QString trimmed = trimText(title);
        if (!trimmed.isEmpty())
            cleaned.append(cutUtf16(trimmed, TodoLimits::kSubtaskTitle));
    }
    return cleaned;
}

QStringList readSubtaskTitles(const Json &object, std::string_view key)
{
    json::requireObject(object, "An object with subtask titles");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_array())
        throw FormatError(
            QStringLiteral("\"%1\" must be a list of texts").arg(QString::fromUtf8(key.data(), key.size())));
    QStringList titles;
    titles.reserve(static_cast<qsizetype>(it->size()));
    for (const Json &element : *it) {
        // Comes before the kind check, so a null is passed over where a number or an object fails
        // the whole list.
        if (element.is_null())
            continue;
        if (!element.is_string())
            throw FormatError(QStringLiteral("\"%1\" holds an element that is not text")
                                  .arg(QString::fromUtf8(key.data(), key.size())));
        titles.append(json::toQString(element));
    }
    return cleanSubtaskTitles(titles);
}

} // namespace vellora
