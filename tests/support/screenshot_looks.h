#pragma once

#include "core/palette.h"

#include <QSize>
#include <QTest>

#include <initializer_list>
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

// The four looks, each at the window sizes given as {size, name}: a third column "size"
// (QSize), rows tagged "light-zh-narrow" and so on.
inline void addScreenshotLookRows(std::initializer_list<std::pair<QSize, const char *>> sizes)
{
    QTest::addColumn<AppColorSchemeId>("scheme");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QSize>("size");
    for (const auto &[scheme, schemeName] :
         {std::pair{AppColorSchemeId::douban, "light"}, std::pair{AppColorSchemeId::night, "night"}}) {
        for (const bool chinese : {true, false}) {
            for (const auto &[size, sizeName] : sizes)
                QTest::addRow("%s-%s-%s", schemeName, chinese ? "zh" : "en", sizeName) << scheme << chinese << size;
        }
    }
}

} // namespace vellora::test
