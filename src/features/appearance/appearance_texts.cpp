/*
 * Turns the appearance enums and the mood avatar ids into words, in Chinese or English as the
 * caller's `chinese` flag says; only a slot's code name has no language. The functions keep no
 * language or settings of their own, so after a language change the caller has to ask again for
 * the new texts. Enum values go through switches that end in an empty string when no case matches.
 * Avatar ids are strings and go through a hash, and an id it doesn't hold comes back unchanged.
 */
#include "features/appearance/appearance_texts.h"

#include "core/text.h"

#include <QHash>

namespace vellora {

namespace {

// Both pointers refer to UTF-16 literals, which live as long as the program, so a pair can sit in
// a static table without owning its text.
struct TextPair
{
    const char16_t *zh;
    const char16_t *en;
};

// Hands a table entry to the same zhEn the switches call directly, so the table and the switches
// choose the language by one rule.
QString pick(bool chinese, const TextPair &pair)
{
    return zhEn(chinese, pair.zh, pair.en);
}

} // namespace

// There is no default label, so a compiler with switch warnings on can point out a scheme that was
// added to the enum but not here. colorSchemeDescription needs the same addition.
QString colorSchemeName(bool chinese, AppColorSchemeId id)
{
    switch (id) {
    case AppColorSchemeId::qinghe:
        return zhEn(chinese, u"青禾墨绿", u"Qinghe Ink Green");
    case AppColorSchemeId::mint:
        return zhEn(chinese, u"薄荷马卡龙", u"Mint Macaron");
    case AppColorSchemeId::sakura:
        return zhEn(chinese, u"樱粉马卡龙", u"Sakura Macaron");
    case AppColorSchemeId::lavender:
        return zhEn(chinese, u"薰衣草马卡龙", u"Lavender Macaron");
    case AppColorSchemeId::peach:
        return zhEn(chinese, u"蜜桃马卡龙", u"Peach Macaron");
    case AppColorSchemeId::sky:
        return zhEn(chinese, u"天空马卡龙", u"Sky Macaron");
    case AppColorSchemeId::douban:
        return zhEn(chinese, u"青禾清澈绿", u"Qinghe Clear Green");
    case AppColorSchemeId::zhihu:
        return zhEn(chinese, u"知乎蓝白", u"Zhihu Blue");
    case AppColorSchemeId::night:
        return zhEn(chinese, u"青禾夜色", u"Qinghe Night");
    case AppColorSchemeId::custom:
        return zhEn(chinese, u"自定义", u"Custom");
    }
    // Reached only by a value outside the cases above, such as an integer cast to the enum.
    return {};
}

QString colorSchemeDescription(bool chinese, AppColorSchemeId id)
{
    switch (id) {
    case AppColorSchemeId::qinghe:
        return zhEn(chinese, u"白底墨绿与深绿", u"Ink green on white");
    case AppColorSchemeId::mint:
        return zhEn(chinese, u"清新奶绿", u"Fresh mint green");
    case AppColorSchemeId::sakura:
        return zhEn(chinese, u"柔和樱粉", u"Soft cherry pink");
    case AppColorSchemeId::lavender:
        return zhEn(chinese, u"淡紫奶冻", u"Light purple pudding");
    case AppColorSchemeId::peach:
        return zhEn(chinese, u"暖杏蜜桃", u"Warm apricot peach");
    case AppColorSchemeId::sky:
        return zhEn(chinese, u"浅空青蓝", u"Light sky blue");
    case AppColorSchemeId::douban:
        return zhEn(chinese, u"白底豆瓣绿", u"White and Douban green");
    case AppColorSchemeId::zhihu:
        return zhEn(chinese, u"白底知乎蓝", u"White and Zhihu blue");
    case AppColorSchemeId::night:
        return zhEn(chinese, u"墨黑为主", u"Black night mode");
    case AppColorSchemeId::custom:
        return zhEn(chinese, u"自由调配四色", u"Mix your own four colors");
    }
    return {};
}

QString fontFamilyLabel(bool chinese, AppFontFamilyId id, const QString &customFamily)
{
    switch (id) {
    case AppFontFamilyId::system:
        return zhEn(chinese, u"跟随系统", u"System default");
    case AppFontFamilyId::sans:
        return zhEn(chinese, u"无衬线", u"Sans-serif");
    case AppFontFamilyId::serif:
        return zhEn(chinese, u"衬线", u"Serif");
    case AppFontFamilyId::handwriting:
        return zhEn(chinese, u"手写", u"Handwriting");
    case AppFontFamilyId::mono:
        return zhEn(chinese, u"等宽", u"Monospace");
    case AppFontFamilyId::custom:
        // A stored family name is shown as it is in both languages: custom with "My Font" gives
        // "My Font", custom with an empty name gives the translated "Custom". The other ids ignore
        // customFamily.
        return customFamily.isEmpty() ? zhEn(chinese, u"自定义", u"Custom") : customFamily;
    }
    return {};
}

QString paletteSlotLabel(bool chinese, AppPaletteSeedSlot slot)
{
    switch (slot) {
    case AppPaletteSeedSlot::pageBackground:
        return zhEn(chinese, u"背景", u"Background");
    case AppPaletteSeedSlot::ink:
        return zhEn(chinese, u"文字", u"Text");
    case AppPaletteSeedSlot::accent:
        return zhEn(chinese, u"强调", u"Accent");
    case AppPaletteSeedSlot::highlight:
        return zhEn(chinese, u"高亮", u"Highlight");
    }
    return {};
}

// Takes no language because the palette editor builds object names from it: ink becomes
// "custom-palette-slot-ink". Changing a value here renames that chip for anything that finds it by
// object name.
QString paletteSlotName(AppPaletteSeedSlot slot)
{
    switch (slot) {
    case AppPaletteSeedSlot::pageBackground:
        return QStringLiteral("pageBackground");
    case AppPaletteSeedSlot::ink:
        return QStringLiteral("ink");
    case AppPaletteSeedSlot::accent:
        return QStringLiteral("accent");
    case AppPaletteSeedSlot::highlight:
        return QStringLiteral("highlight");
    }
    return {};
}

QString moodAvatarName(bool chinese, const QString &avatarId)
{
    // Built on the first call and reused by later ones; C++ runs this initialisation once even
    // when several threads arrive together.
    static const QHash<QString, TextPair> names{
        {QStringLiteral("brand"), {u"随时间变化", u"Changes with the time of day"}},
        {QStringLiteral("sun"), {u"太阳", u"Sun"}},
        {QStringLiteral("cloud"), {u"云朵", u"Cloud"}},
        {QStringLiteral("moon"), {u"月亮", u"Moon"}},
        {QStringLiteral("rain"), {u"雨滴", u"Rain"}},
        {QStringLiteral("leaf"), {u"叶子", u"Leaf"}},
        {QStringLiteral("pet"), {u"宠物", u"Pet"}},
        {QStringLiteral("star"), {u"星光", u"Stars"}},
        {QStringLiteral("snow"), {u"雪花", u"Snow"}},
        {QStringLiteral("thunder"), {u"闪电", u"Thunder"}},
        {QStringLiteral("wind"), {u"微风", u"Wind"}},
        {QStringLiteral("mood"), {u"开心", u"Happy"}},
        {QStringLiteral("calm"), {u"平静", u"Calm"}},
        {QStringLiteral("sad"), {u"低落", u"Down"}},
        {QStringLiteral("heart"), {u"爱心", u"Heart"}},
        {QStringLiteral("fire"), {u"火焰", u"Fire"}},
        {QStringLiteral("coffee"), {u"咖啡", u"Coffee"}},
        {QStringLiteral("music"), {u"音乐", u"Music"}},
        {QStringLiteral("sleep"), {u"睡觉", u"Sleep"}},
        {QStringLiteral("spa"), {u"放松", u"Relax"}},
        {QStringLiteral("nature"), {u"自然", u"Nature"}},
        {QStringLiteral("celebration"), {u"庆祝", u"Celebration"}},
        {QStringLiteral("book"), {u"读书", u"Reading"}},
        {QStringLiteral("flower"), {u"花朵", u"Flower"}},
        {QStringLiteral("gift"), {u"礼物", u"Gift"}},
    };
    // constFind doesn't insert missing keys, so one search serves both outcomes: "sun" gives the
    // pair for Sun, while an id such as "comet", which has no entry, is returned as the text
    // itself.
    const auto found = names.constFind(avatarId);
    return found == names.constEnd() ? avatarId : pick(chinese, *found);
}

} // namespace vellora
