#pragma once

#include <QString>

namespace vellora {

// The supervisor's display name.
namespace NimboName {

inline constexpr qsizetype maxLength = 12;

// The custom name trimmed when not blank, else the fallback unchanged.
QString resolve(const QString &customName, const QString &fallback);
// The form a stored name is kept in: trimmed, at most 12 UTF-16 code units.
QString sanitize(const QString &text);

} // namespace NimboName
} // namespace vellora
