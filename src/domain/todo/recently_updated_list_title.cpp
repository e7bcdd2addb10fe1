/*
 * Names the window in the largest unit that divides it evenly.
 */
#include "domain/todo/recently_updated_list_title.h"

#include "core/text.h"

namespace vellora {

QString recentlyUpdatedListTitle(bool chinese, qint64 minutes)
{
    constexpr qint64 day = 1440;
    constexpr qint64 hour = 60;
    // 2880 gives 2 days, 120 gives 2 hours and 90 stays 90 minutes. Zero divides evenly too, so it
    // is kept out here and ends up as minutes.
    if (minutes > 0 && minutes % day == 0)
        return zhEn(chinese, u"最近 %1 天", u"Last %1 days").arg(minutes / day);
    if (minutes < 1 || minutes % hour != 0)
        return zhEn(chinese, u"最近 %1 分钟", u"Last %1 minutes").arg(minutes);
    return zhEn(chinese, u"最近 %1 小时", u"Last %1 hours").arg(minutes / hour);
}

} // namespace vellora
