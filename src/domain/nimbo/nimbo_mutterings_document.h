#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QStringList>

#include <optional>

namespace vellora {

// The idle phrases of the home page's Nimbo card: {"phrases": [text, ...]}.
struct NimboMutteringsDocument
{
    QStringList phrases;

    bool isEmpty() const { return phrases.isEmpty(); }

    // Text elements are trimmed and kept when not empty, other elements skipped. Throws
    // FormatError when "phrases" is present but not an array (the loader then falls back).
    static NimboMutteringsDocument fromJson(const Json &object);
};

// The phrase for the four-hour slot of the day that `now` falls in (00-03, 04-07, ... 20-23, local
// time): the same within a slot for the same list and seed. None for an empty list.
std::optional<QString> pickNimboMuttering(const QStringList &phrases, int seed, const DateTime &now);

} // namespace vellora
