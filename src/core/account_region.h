#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

// Which backend an account lives on. Stored by name ("international", "china").
enum class AccountRegion { international, china };

// The other region.
AccountRegion toggled(AccountRegion region);

QString accountRegionStorageName(AccountRegion region);

// The region whose stored name equals the text exactly; anything else, or none, is international.
AccountRegion accountRegionFromStorage(const std::optional<QString> &text);

// A store country code, trimmed and upper-cased: "CN" or "CHN" is china, any other code
// international, none or empty gives none.
std::optional<AccountRegion> tryAccountRegionFromStorefrontCountryCode(const std::optional<QString> &code);

// The first code that is not blank decides: "zh" or "zh-…" (after lower-casing and "_" → "-") is
// china, anything else international; no usable code is international.
AccountRegion accountRegionFromDeviceLanguageCodes(const QStringList &codes);

} // namespace vellora
