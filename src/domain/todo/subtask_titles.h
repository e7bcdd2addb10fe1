#pragma once

#include "core/json.h"

#include <QStringList>

#include <string_view>

namespace vellora {

// Subtask titles of a template or a library item: each trimmed, blank ones dropped, longer ones cut
// to the subtask title limit, order kept.
QStringList cleanSubtaskTitles(const QStringList &titles);

// The titles under `key`: absent or null gives none; otherwise an array of texts or nulls (a null
// counts as blank), cleaned as above. Any other kind throws FormatError.
QStringList readSubtaskTitles(const Json &object, std::string_view key);

} // namespace vellora
