/*
 * Resolves stored list icon ids and avatar ids to Material glyphs, and works out whether the timed
 * avatar shows the sun or the moon. Two constant tables hold the data; their row order is the
 * display order, and the lists and the id lookup are built from them on first use and then kept.
 * Both normalize functions turn an absent or unknown id into a default that is itself a table row,
 * so a lookup after them finds an entry. The day and night functions work in local time and share
 * the bounds 06:00 and 18:00.
 */
#include "core/list_icons.h"

#include <QHash>

#include <array>

namespace vellora {

namespace {

// One table row. The id is what callers look up, so it has to be Latin-1 and unique within its
// table; the same id may stand in both tables with different icons, as "star" does.
struct IconEntry
{
    const char *id;
    MaterialIcon icon;
};

constexpr std::array<IconEntry, 40> s_listIcons = {{
    {"list_alt", {"list_alt_outlined", 0xe0ee}},
    {"checklist", {"checklist_outlined", 0xe6b1}},
    {"folder", {"folder_outlined", 0xe2c7}},
    {"inventory", {"inventory_2_outlined", 0xe1a1}},
    {"work", {"work_outline", 0xe943}},
    {"home", {"home_outlined", 0xe88a}},
    {"school", {"school_outlined", 0xe80c}},
    {"book", {"menu_book_outlined", 0xea19}},
    {"favorite", {"favorite_border", 0xe87e}},
    {"star", {"star_outline", 0xf06f}},
    {"flag", {"flag_outlined", 0xe16e}},
    {"event", {"event_outlined", 0xe878}},
    {"lightbulb", {"lightbulb_outline", 0xe90f}},
    {"eco", {"eco_outlined", 0xea35}},
    {"shopping", {"shopping_bag_outlined", 0xf1cc}},
    {"payments", {"payments_outlined", 0xef63}},
    {"code", {"code_outlined", 0xe86f}},
    {"bug", {"bug_report_outlined", 0xe868}},
    {"palette", {"palette_outlined", 0xe40a}},
    {"music", {"music_note_outlined", 0xe405}},
    {"photo", {"photo_outlined", 0xe410}},
    {"flight", {"flight_outlined", 0xe539}},
    {"restaurant", {"restaurant_outlined", 0xe56c}},
    {"cafe", {"local_cafe_outlined", 0xe541}},
    {"psychology", {"psychology_outlined", 0xea4a}},
    {"auto_awesome", {"auto_awesome", 0xe65f}},
    {"rocket", {"rocket_launch_outlined", 0xeb9b}},
    {"map", {"map_outlined", 0xe55b}},
    {"wallet", {"account_balance_wallet_outlined", 0xe850}},
    {"diamond", {"diamond_outlined", 0xead5}},
    {"sports", {"sports_soccer_outlined", 0xea2f}},
    {"fitness", {"fitness_center_outlined", 0xeb43}},
    {"bed", {"bed_outlined", 0xefdf}},
    {"pets", {"pets_outlined", 0xe91d}},
    {"forest", {"forest_outlined", 0xea99}},
    {"beach", {"beach_access_outlined", 0xeb3e}},
    {"movie", {"movie_outlined", 0xe02c}},
    {"gamepad", {"sports_esports_outlined", 0xea28}},
    {"cake", {"cake_outlined", 0xe7e9}},
    {"celebration", {"celebration_outlined", 0xea65}},
}};

// Named because several places must agree on it: the "brand" and "sun" rows, the daytime avatar
// and the fallback of profileAvatarIcon.
constexpr MaterialIcon s_sun{"wb_sunny_outlined", 0xe430};
constexpr MaterialIcon s_moon{"nightlight_round", 0xef5e};

// "brand" first (timed: sun or moon), then the fixed ones.
constexpr std::array<IconEntry, 25> s_avatars = {{
    {"brand", s_sun},
    {"sun", s_sun},
    {"cloud", {"cloud_outlined", 0xe2bd}},
    {"moon", s_moon},
    {"rain", {"water_drop_outlined", 0xe798}},
    {"leaf", {"eco_outlined", 0xea35}},
    {"pet", {"pets_outlined", 0xe91d}},
    {"star", {"auto_awesome", 0xe65f}},
    {"snow", {"ac_unit", 0xeb3b}},
    {"thunder", {"flash_on_outlined", 0xe3e7}},
    {"wind", {"air", 0xefd8}},
    {"mood", {"mood", 0xe7f2}},
    {"calm", {"sentiment_neutral", 0xe812}},
    {"sad", {"sentiment_dissatisfied", 0xe811}},
    {"heart", {"favorite_border", 0xe87e}},
    {"fire", {"local_fire_department_outlined", 0xef55}},
    {"coffee", {"local_cafe_outlined", 0xe541}},
    {"music", {"music_note_outlined", 0xe405}},
    {"sleep", {"bedtime_outlined", 0xef44}},
    {"spa", {"spa_outlined", 0xeb4c}},
    {"nature", {"emoji_nature", 0xea1c}},
    {"celebration", {"celebration_outlined", 0xea65}},
    {"book", {"menu_book_outlined", 0xea19}},
    {"flower", {"local_florist_outlined", 0xe545}},
    {"gift", {"card_giftcard", 0xe8f6}},
}};

const QHash<QString, MaterialIcon> &listIconsById()
{
    static const QHash<QString, MaterialIcon> byId = [] {
        QHash<QString, MaterialIcon> map;
        for (const IconEntry &entry : s_listIcons)
            map.insert(QString::fromLatin1(entry.id), entry.icon);
        return map;
    }();
    return byId;
}

} // namespace

const QList<TodoListIcon> &TodoListIcons::all()
{
    static const QList<TodoListIcon> icons = [] {
        QList<TodoListIcon> list;
        for (const IconEntry &entry : s_listIcons)
            list.append({QString::fromLatin1(entry.id), entry.icon});
        return list;
    }();
    return icons;
}

bool TodoListIcons::isKnown(const std::optional<QString> &id)
{
    // The presence test comes first, so an absent id is never dereferenced.
    return id && listIconsById().contains(*id);
}

QString TodoListIcons::normalize(const std::optional<QString> &id)
{
    return isKnown(id) ? *id : QString::fromLatin1(defaultId);
}

MaterialIcon TodoListIcons::dataFor(const std::optional<QString> &id)
{
    // QHash::value gives an empty icon for a missing key. Normalising first prevents that, as long
    // as the default id keeps its row in the table.
    return listIconsById().value(normalize(id));
}

const QStringList &ProfileAvatarId::all()
{
    static const QStringList ids = [] {
        QStringList list;
        for (const IconEntry &entry : s_avatars)
            list.append(QString::fromLatin1(entry.id));
        return list;
    }();
    return ids;
}

QString ProfileAvatarId::normalize(const std::optional<QString> &id)
{
    return id && all().contains(*id) ? *id : QString::fromLatin1(brand);
}

MaterialIcon profileAvatarIcon(const QString &id)
{
    // The "brand" row carries the sun, and an unknown id ends with the sun too, so this lookup
    // cannot show the moon for the timed avatar.
    for (const IconEntry &entry : s_avatars) {
        if (id == QLatin1String(entry.id))
            return entry.icon;
    }
    return s_sun;
}

MaterialIcon daytimeAvatarIcon()
{
    return s_sun;
}

MaterialIcon nighttimeAvatarIcon()
{
    return s_moon;
}

bool isDaytimeProfileAvatar(const DateTime &time)
{
    const int hour = time.toLocal().hour();
    // The range is half open: 06:00:00 and 17:59:59 are day, 18:00:00 is night.
    return hour >= 6 && hour < 18;
}

DateTime nextProfileAvatarSwitch(const DateTime &now)
{
    // Converted before the date is taken, so that "today" is the local day even when `now` is held
    // in another zone.
    const DateTime local = now.toLocal();
    const QDate today = local.date();
    const DateTime sixAm = DateTime::local(today.year(), today.month(), today.day(), 6);
    const DateTime sixPm = DateTime::local(today.year(), today.month(), today.day(), 18);
    DateTime next;
    // Both comparisons are strict, so a time exactly on a bound moves on to the following one:
    // 06:00:00 leads to 18:00:01, not to 06:00:01.
    if (local.isBefore(sixAm))
        next = sixAm;
    else if (local.isBefore(sixPm))
        next = sixPm;
    else
        next = sixAm.addSeconds(86400);
    // With the extra second the returned moment lies clearly on the new side: 17:30 gives
    // 18:00:01, for which isDaytimeProfileAvatar already answers night.
    return next.addSeconds(1);
}

} // namespace vellora
