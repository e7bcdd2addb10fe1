#pragma once

#include "core/date_time.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/json_elements.h"
#include "core/local_day_memo.h"
#include "core/logging.h"
#include "core/parallel.h"
#include "core/preferences_store.h"

#include <QList>
#include <QString>

#include <atomic>
#include <optional>
#include <vector>

namespace vellora {

// What could not be read of a stored list value.
template<typename T>
struct StoredList
{
    QList<T> items{};
    // Elements that could not be read; each was logged.
    qsizetype skipped = 0;
    // The value as a whole is not a JSON list text.
    bool unreadable = false;

    bool complete() const { return skipped == 0 && !unreadable; }
};

// The key a stored value is copied to before anything of it is dropped: the key, ".unreadable."
// and the UTC time of the copy ("todos.v1.unreadable.2026-03-14T01:30:00.000Z").
QString unreadableBackupKey(const QString &key, const DateTime &at);

// Keeps a value that could not be read in full under a backup key of `key`, so that saving the
// readable part over `key` loses nothing; an earlier backup holding the same value is reused.
// Answers the backup key. Throws StateError when the copy cannot be written.
QCoro::Task<QString> keepUnreadableValue(PreferencesStore *prefs, QString key, PrefValue value, const Clock *clock);

namespace detail {

// From this length on, a list text is read on several threads: below it the threads cost more
// than they save.
inline constexpr qsizetype kParallelDecodeFrom = 256 * 1024;

// Reads each element of a list text (UTF-16 or UTF-8 slices) on its own; none when one of them is
// not JSON at all, as the whole text then is not (the caller reads it as one to say why).
template<typename T, typename View, typename Read>
std::optional<StoredList<T>> decodeElementsInParallel(const QList<View> &elements, const QString &key, const Read &read)
{
    std::vector<std::optional<T>> decoded(static_cast<size_t>(elements.size()));
    std::atomic<bool> malformed{false};
    std::atomic<qsizetype> skipped{0};
    LocalDayMemo days;
    forEachIndexInParallel(elements.size(), 64, [&](qsizetype index) {
        if (malformed.load(std::memory_order_relaxed))
            return;
        const LocalDayMemo::Use usingDays(days);
        Json element;
        try {
            if constexpr (std::is_same_v<View, QByteArrayView>)
                element = json::parse(elements[index]);
            else
                element = json::parse(QByteArrayView(elements[index].toUtf8()));
        } catch (const FormatError &) {
            malformed = true;
            return;
        }
        try {
            decoded[static_cast<size_t>(index)].emplace(read(element));
        } catch (const FormatError &error) {
            ++skipped;
            qCWarning(lcData).noquote() << key << ": skipped unreadable element" << index << ":" << error.text();
        }
    });
    if (malformed)
        return std::nullopt;
    StoredList<T> list;
    list.skipped = skipped;
    list.items.reserve(elements.size() - list.skipped);
    for (std::optional<T> &item : decoded) {
        if (item)
            list.items.append(std::move(*item));
    }
    return list;
}

// Reads the elements of a parsed list, skipping (and logging) those `read` cannot read.
template<typename T, typename Read>
StoredList<T> readElements(const Json &array, const QString &key, const Read &read)
{
    StoredList<T> list;
    list.items.reserve(static_cast<qsizetype>(array.size()));
    LocalDayMemo days;
    const LocalDayMemo::Use usingDays(days);
    qsizetype index = 0;
    for (const Json &element : array) {
        try {
            list.items.append(read(element));
        } catch (const FormatError &error) {
            ++list.skipped;
            qCWarning(lcData).noquote() << key << ": skipped unreadable element" << index << ":" << error.text();
        }
        ++index;
    }
    return list;
}

} // namespace detail

// Reads a JSON list text element by element with `read` (which throws FormatError for an element
// it cannot read). Absent gives an empty list. A long text is read on several threads, so `read`
// must only touch the element it is given.
template<typename T, typename Read>
StoredList<T> decodeStoredList(const std::optional<PrefValue> &value, const QString &key, Read read)
{
    StoredList<T> list;
    if (!value)
        return list;
    const QString *text = std::get_if<QString>(&*value);
    if (text && text->size() >= detail::kParallelDecodeFrom) {
        if (const auto elements = json::splitArrayElements(QStringView(*text))) {
            if (auto parallel = detail::decodeElementsInParallel<T>(*elements, key, read))
                return std::move(*parallel);
        }
    }
    Json array;
    try {
        if (!text)
            throw FormatError(QStringLiteral("holds a %1, not text").arg(prefValueKindName(*value)));
        array = json::parse(*text);
        json::requireArray(array, "The stored value");
    } catch (const FormatError &error) {
        qCWarning(lcData).noquote() << key << "cannot be read:" << error.text();
        list.unreadable = true;
        return list;
    }
    return detail::readElements<T>(array, key, read);
}

// The same over a value read as UTF-8 (PreferencesStore::getUtf8), with no conversion to UTF-16.
// A text that does not read as JSON from its bytes is read as above, through UTF-16, so bytes
// that are not UTF-8 read exactly as they do there.
template<typename T, typename Read>
StoredList<T> decodeStoredList(const std::optional<PrefUtf8Value> &value, const QString &key, Read read)
{
    if (!value)
        return {};
    if (const QByteArray *utf8 = std::get_if<QByteArray>(&*value)) {
        if (utf8->size() >= detail::kParallelDecodeFrom) {
            if (const auto elements = json::splitArrayElements(QByteArrayView(*utf8))) {
                if (auto parallel = detail::decodeElementsInParallel<T>(*elements, key, read))
                    return std::move(*parallel);
            }
        } else {
            Json array;
            try {
                array = json::parse(QByteArrayView(*utf8));
            } catch (const FormatError &) {
                array = nullptr;
            }
            if (array.is_array())
                return detail::readElements<T>(array, key, read);
        }
    }
    return decodeStoredList<T>(std::optional<PrefValue>(fromUtf8Value(*value)), key, read);
}

// The compact JSON text of a list, each element written with `write`.
template<typename T, typename Write>
QString encodeStoredList(const QList<T> &items, Write write)
{
    Json array = Json::array();
    for (const T &item : items)
        array.push_back(write(item));
    return json::toCompactText(array);
}

} // namespace vellora
