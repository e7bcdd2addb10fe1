#pragma once

#include "core/palette.h"

#include <QTest>

#include <utility>

Q_DECLARE_METATYPE(vellora::AppColorSchemeId)

namespace vellora::test {

// The four looks a screen is judged in: light and night, Chinese and English, as the columns
// "scheme" (AppColorSchemeId) and "chinese" (bool), rows tagged "light-zh" and so on.
inline void addScreenshotLookRows()
{
    QTest::addColumn<AppColorSchemeId>("scheme");
    QTest::addColumn<bool>("chinese");
    for (const auto &[scheme, schemeName] :
         {std::pair{AppColorSchemeId::douban, "light"}, std::pair{AppColorSchemeId::night, "night"}}) {
        for (const bool chinese : {true, false})
            QTest::addRow("%s-%s", schemeName, chinese ? "zh" : "en") << scheme << chinese;
    }
}

} // namespace vellora::test
