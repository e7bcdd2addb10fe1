/*
 * Converts between the two account regions and their stored names, and guesses a region from a
 * store country code or the device languages. Only the country code lookup can answer that it does
 * not know; the other readers fall back to international.
 */
#include "core/account_region.h"

#include "core/text.h"

namespace vellora {

AccountRegion toggled(AccountRegion region)
{
    return region == AccountRegion::china ? AccountRegion::international : AccountRegion::china;
}

QString accountRegionStorageName(AccountRegion region)
{
    return region == AccountRegion::china ? QStringLiteral("china") : QStringLiteral("international");
}

AccountRegion accountRegionFromStorage(const std::optional<QString> &text)
{
    // Neither trimmed nor lower-cased, so "China" reads as international.
    return text && *text == QLatin1String("china") ? AccountRegion::china : AccountRegion::international;
}

std::optional<AccountRegion> tryAccountRegionFromStorefrontCountryCode(const std::optional<QString> &code)
{
    if (!code)
        return std::nullopt;
    // For example " chn " becomes "CHN" and gives china.
    const QString normalized = trimText(*code).toUpper();
    if (normalized.isEmpty())
        return std::nullopt;
    if (normalized == QLatin1String("CN") || normalized == QLatin1String("CHN"))
        return AccountRegion::china;
    return AccountRegion::international;
}

AccountRegion accountRegionFromDeviceLanguageCodes(const QStringList &codes)
{
    for (const QString &raw : codes) {
        const QString code = trimText(raw).toLower().replace(u'_', u'-');
        if (code.isEmpty())
            continue;
        // The hyphen in the prefix keeps other codes that merely begin with "zh" out: "zh_Hans_CN"
        // becomes "zh-hans-cn" and matches, "zha" does not. The first usable code returns at once,
        // so "en" followed by "zh" is international.
        return code == QLatin1String("zh") || code.startsWith(QLatin1String("zh-")) ? AccountRegion::china
                                                                                    : AccountRegion::international;
    }
    return AccountRegion::international;
}

} // namespace vellora
