/*
 * Reads a list of phrases from JSON and picks one of them by hashing the local date, a four-hour
 * slot and a seed. Nothing is stored between calls: the pick depends on the arguments and the
 * local time zone alone.
 */
#include "domain/nimbo/nimbo_mutterings_document.h"

#include "core/errors.h"
#include "core/text.h"

#include <initializer_list>

namespace vellora {

namespace {

// FNV-1a over the values' 64-bit forms: the same inputs give the same pick in every run, which a
// per-process seeded hash would not.
quint64 stableHash(std::initializer_list<qint64> values)
{
    quint64 hash = 14695981039346656037ULL;
    for (const qint64 value : values) {
        // Unsigned bits make a negative seed well defined and let the shift bring in zeros, so
        // eight rounds take in each byte once, lowest first.
        auto bits = static_cast<quint64>(value);
        for (int i = 0; i < 8; ++i) {
            hash ^= bits & 0xffU;
            hash *= 1099511628211ULL;
            bits >>= 8;
        }
    }
    return hash;
}

} // namespace

NimboMutteringsDocument NimboMutteringsDocument::fromJson(const Json &object)
{
    json::requireObject(object, "Mutterings document");
    NimboMutteringsDocument document;
    // A missing or null "phrases" is an empty document, not an error.
    const auto it = object.find("phrases");
    if (it == object.end() || it->is_null())
        return document;
    json::requireArray(*it, "\"phrases\"");
    for (const Json &element : *it) {
        if (!element.is_string())
            continue;
        QString phrase = trimText(json::toQString(element));
        if (!phrase.isEmpty())
            document.phrases.append(std::move(phrase));
    }
    return document;
}

std::optional<QString> pickNimboMuttering(const QStringList &phrases, int seed, const DateTime &now)
{
    if (phrases.isEmpty())
        return std::nullopt;
    const DateTime local = now.toLocal();
    // Integer division forms the slot: 13:30 gives 13 / 4 = 3, as does any time from 12:00 to
    // 15:59.
    const quint64 hash = stableHash({local.year(), local.month(), local.day(), local.hour() / 4, seed});
    // The early return for an empty list also keeps this remainder from dividing by zero.
    return phrases.at(static_cast<qsizetype>(hash % static_cast<quint64>(phrases.size())));
}

} // namespace vellora
