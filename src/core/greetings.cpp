/*
 * Chooses a salutation and an encouraging phrase from the local hour, in Chinese or English. A
 * table of hour bands yields the list of phrases, and a seed hashed from the local date and the
 * four-hour block picks one, so the choice repeats without anything being stored. A non-zero nonce
 * is folded into that seed to pick again, and the shuffle draws random nonces until one leads to a
 * different phrase. No state is held here, so the caller has to pass the nonce back to see the
 * same phrase again.
 */
#include "core/greetings.h"

#include "core/text.h"

#include <QRandomGenerator>

#include <array>
#include <span>

namespace vellora {

namespace {

// Phrases by band of hours. The one nullptr entry is the supervisor's name followed by the text
// in namedPhrase().
constexpr std::array<const char *, 14> s_hours5_10Zh = {
    "又是新的一天",           "今天也请温柔地对待自己",     "一步一步来，你已经很棒了",
    "愿你的上午明亮而从容",   "把想做的事写下来，慢慢完成", "新的一天，值得被好好开始",
    "先喝口水，再出发吧",     "小步前进，也是在靠近目标",   "你比想象中更有力量",
    "今天也要相信积累的力量", "专注一件事，就已经很了不起", "出发不必完美，开始就是答案",
    "把难题拆小，会轻松很多", "你值得拥有一个顺心的上午",
};
// The array sizes are written out by hand. Too many phrases fail to compile, but too few leave
// trailing nullptr entries, which greetingPhrases would turn into extra supervisor phrases, so
// change the size together with the list.
constexpr std::array<const char *, 14> s_hours5_10En = {
    "A fresh new day",
    "Be gentle with yourself today",
    "Step by step — you're doing great",
    "May your morning feel bright and calm",
    "Write down what you want, then take it slow",
    "A new day deserves a good start",
    "Have some water before you go",
    "Small steps still move you forward",
    "You are stronger than you think",
    "Trust the power of showing up",
    "Focusing on one thing is already remarkable",
    "You don't need a perfect start to begin",
    "Break the hard part into smaller pieces",
    "You deserve a smooth morning",
};
// Each Chinese list has the length and order of its English partner. The pick is an index, so a
// language switch keeps the same message only while both stay aligned.
constexpr std::array<const char *, 10> s_hours11_12Zh = {
    "记得吃午饭哦",
    "该吃饭啦，别饿着了",
    "忙里偷闲，好好吃顿饭",
    "补充能量，下午更有力气",
    "按时吃饭，也是对自己温柔",
    "吃饱了，才有力气继续向前",
    "照顾好身体，才能走更远",
    "再忙也值得为一顿饭停下",
    "下午的挑战，交给吃饱的你",
    "把上午的辛苦，换成一顿热饭",
};
constexpr std::array<const char *, 10> s_hours11_12En = {
    "Remember to eat lunch",
    "Don't skip a meal",
    "Take a real break and enjoy lunch",
    "Refuel for the afternoon",
    "Eating on time is self-care",
    "You need energy to keep going",
    "Take care of your body so it can carry you far",
    "A hot meal is worth stopping for",
    "Leave the afternoon to a well-fed you",
    "Turn a busy morning into a warm meal",
};
constexpr std::array<const char *, 9> s_hour13Zh = {
    "午休一下，充充电吧",       "闭眼歇一会儿，效率会更高",   "给自己十分钟，什么都不想",
    "午间慢下来，身体会感谢你", "短暂休息，是为了走更远的路", "歇一歇，下半场会更有劲",
    "休息不是偷懒，是在蓄力",   "放空一会儿，思路会更清楚",   "你已经很努力了，值得暂停",
};
constexpr std::array<const char *, 9> s_hour13En = {
    "Rest a little and recharge",
    "Close your eyes for a moment",
    "Give yourself ten quiet minutes",
    "Your body will thank you",
    "A short pause makes the road longer in a good way",
    "Rest now and you'll have more energy later",
    "Resting isn't lazy — it's storing strength",
    "Clear your mind for a while",
    "You've worked hard and deserve a pause",
};
constexpr std::array<const char *, 14> s_hours14_16Zh = {
    "慢慢来，别太累",           "你做得很好，继续加油",
    "累了就歇一歇，不必硬撑",   "每完成一点，都值得被看见",
    "下午的阳光，也在为你加油", "不必一次做完，持续就很了不起",
    "允许自己慢一点，也没关系", "再坚持一下，离完成又近一步",
    "困难会过去，你的努力不会", "今天的你，比昨天更靠近目标",
    "把焦点放在下一件小事上",   "行动本身，就是最好的鼓励",
    "别否定自己，你已经在路上", "哪怕只前进一点，也值得庆祝",
};
constexpr std::array<const char *, 14> s_hours14_16En = {
    "Take it easy",
    "You're doing well — keep going",
    "If you're tired, pause",
    "Every small finish deserves to be seen",
    "This afternoon is cheering you on",
    "You don't need to finish everything at once",
    "It's okay to go slower",
    "One more step and you're closer",
    "Hard times pass; your effort stays",
    "Today you're closer than yesterday",
    "Focus on just the next small thing",
    "Taking action is its own encouragement",
    "Don't doubt yourself — you're already on your way",
    "Even one small step is worth celebrating",
};
constexpr std::array<const char *, 10> s_hours17_18Zh = {
    "该吃晚饭啦",
    "忙完记得好好吃饭",
    "犒劳一下今天努力的自己",
    "晚饭时间，放下工作一会儿吧",
    "热乎的饭菜，能治愈很多疲惫",
    "好好吃饭，是对今天最好的奖励",
    "今天辛苦了，值得被好好对待",
    "再忙也要记得，你很重要",
    "把疲惫留在饭桌前，轻装继续",
    "吃饱喝足，明天依旧可期",
};
constexpr std::array<const char *, 10> s_hours17_18En = {
    "Time for dinner",
    "Remember to eat well after the busy day",
    "Treat today's hard work kindly",
    "Set work aside for dinner",
    "A warm meal can heal a lot",
    "Eating well is a good reward for today",
    "You've worked hard; you deserve care",
    "No matter how busy, you matter",
    "Leave the tiredness at the table",
    "Eat well and tomorrow will be fine",
};
// The nullptr entry stands at the same index in both languages and counts as one of the 14, so it
// is picked like the other phrases.
constexpr std::array<const char *, 14> s_hours19_21Zh = {
    "放松一下，今天也辛苦了",
    "歇一歇，给自己一点时间",
    "今天已经完成不少了",
    "把烦心事放下，今晚属于休息",
    "你值得一段不被打扰的时光",
    nullptr, // the supervisor's name + "也在陪你慢慢收尾"
    "不必完美收工，尽力就已经很好",
    "回顾今天，你已经做得够多了",
    "把未完成留到明天，不必自责",
    "每一次坚持，都在塑造更好的你",
    "今晚请对自己说一句：辛苦了",
    "慢下来，是为了明天更有力量",
    "你不需要向任何人证明什么",
    "允许今天就这样结束，也很好",
};
constexpr std::array<const char *, 14> s_hours19_21En = {
    "Relax — today was enough",
    "Give yourself some time",
    "You've already accomplished a lot",
    "Leave worries behind; tonight is for rest",
    "You deserve uninterrupted time",
    nullptr, // the supervisor's name + " is here as you wind down"
    "No perfect finish is needed",
    "Looking back, you've done enough",
    "Leave unfinished things for tomorrow",
    "Every effort is shaping a better you",
    "Tell yourself tonight: you've done well",
    "Slow down to be stronger tomorrow",
    "You don't need to prove anything",
    "It's okay to let today end here",
};
constexpr std::array<const char *, 10> s_hours22_23Zh = {
    "早点休息吧",
    "别熬太晚哦",
    "今天到此为止，已经很够好了",
    "睡个好觉，明天会轻松一些",
    "把未完成的事，交给明天的自己",
    "关机休息，也是对自己的负责",
    "你已经尽力了，可以安心睡",
    "明天还有新的机会等着你",
    "别用熬夜换焦虑，睡吧",
    "好好休息，才能继续发光",
};
constexpr std::array<const char *, 10> s_hours22_23En = {
    "Rest soon",
    "Don't stay up too late",
    "Today is enough — you did well",
    "Sleep well; tomorrow will feel lighter",
    "Leave unfinished things to tomorrow's you",
    "Turning off and resting is responsibility",
    "You've tried your best, so sleep peacefully",
    "Tomorrow has new chances for you",
    "Don't trade sleep for worry",
    "Rest well so you can keep shining",
};
constexpr std::array<const char *, 12> s_hours0_4Zh = {
    "该休息了，明天见",
    "好好睡一觉吧",
    "夜深了，把明天的事交给明天",
    "身体需要休息，别亏待自己",
    "关屏睡觉，是对今天最好的收尾",
    "愿今晚的梦，温柔一点",
    "深夜了，请把温柔留给自己",
    "睡吧，明天你会感谢今晚的自己",
    "再晚也要相信，太阳还会升起",
    "休息好了，才有力气继续向前",
    "今天很难也没关系，先睡吧",
    "你值得一个不被打扰的夜晚",
};
constexpr std::array<const char *, 12> s_hours0_4En = {
    "Time to rest — see you tomorrow",
    "Sleep well",
    "It's late; leave tomorrow's plans for tomorrow",
    "Your body needs rest",
    "Putting the screen down is a good ending",
    "May your dreams be gentle",
    "Be kind to yourself tonight",
    "Sleep now; tomorrow will thank you",
    "Even at night, the sun will rise again",
    "Rest well so you can keep going",
    "If today was hard, it's okay to sleep",
    "You deserve an undisturbed night",
};

// Both hours are inclusive and firstHour must not exceed lastHour: a band running over midnight,
// such as 22 to 4, would match no hour. The night therefore takes two bands.
struct Band
{
    int firstHour;
    int lastHour;
    std::span<const char *const> zh;
    std::span<const char *const> en;
};

// The bands cover 0 to 23 without gap or overlap, so their order does not matter. A gap would
// leave that hour with an empty greeting.
const std::array<Band, 8> s_bands = {{
    {5, 10, s_hours5_10Zh, s_hours5_10En},
    {11, 12, s_hours11_12Zh, s_hours11_12En},
    {13, 13, s_hour13Zh, s_hour13En},
    {14, 16, s_hours14_16Zh, s_hours14_16En},
    {17, 18, s_hours17_18Zh, s_hours17_18En},
    {19, 21, s_hours19_21Zh, s_hours19_21En},
    {22, 23, s_hours22_23Zh, s_hours22_23En},
    {0, 4, s_hours0_4Zh, s_hours0_4En},
}};

QString namedPhrase(bool chinese, const QString &nimboName)
{
    return nimboName + (chinese ? QStringLiteral("也在陪你慢慢收尾") : QStringLiteral(" is here as you wind down"));
}

// splitmix64: a fixed, well-mixing step, so seeds and picks do not depend on the process.
quint64 mix(quint64 value)
{
    // The added constant keeps a zero input, such as block 0, from staying zero. Overflow here and
    // below wraps, as unsigned arithmetic defines.
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// Since mix is one-to-one, different values folded into the same seed never give the same result,
// so the six blocks of a day have six different seeds. The inner mix first spreads small numbers,
// such as a month, over all 64 bits.
quint64 combine(quint64 seed, quint64 value)
{
    return mix(seed ^ mix(value));
}

QString pickPhrase(const QStringList &phrases, const DateTime &time, int nonce)
{
    if (phrases.size() == 1)
        return phrases.constFirst();
    // An empty list has to leave here, because the modulo below would divide by zero.
    if (phrases.isEmpty())
        return {};
    // A block can span several bands: 12, 13 and 14 o'clock share one seed, but their lists hold
    // 10, 9 and 14 phrases, so the greeting can change within a block.
    quint64 seed = greetingRotationPeriod(time);
    // The nonce is folded into the period's seed instead of replacing it, so a shuffled greeting
    // still moves on with the next block.
    if (nonce != 0)
        seed = combine(seed, static_cast<quint64>(nonce));
    // The modulo is taken unsigned, which keeps the index within 0 to size - 1.
    return phrases.at(static_cast<qsizetype>(mix(seed) % static_cast<quint64>(phrases.size())));
}

int drawNonce()
{
    // The upper bound is exclusive, so this yields 1 to 2^30. Zero is left out because it selects
    // the regular rotation.
    return QRandomGenerator::global()->bounded(1, (1 << 30) + 1);
}

} // namespace

QString greetingSalutation(bool chinese, const DateTime &now)
{
    const int hour = now.toLocal().hour();
    if (hour >= 5 && hour <= 10)
        return zhEn(chinese, "早~ ", "Good morning, ");
    if (hour >= 11 && hour <= 13)
        return zhEn(chinese, "午安~ ", "Good afternoon, ");
    // These limits are independent of s_bands: at 17 the salutation is still the afternoon one
    // while the phrases already speak of dinner.
    if (hour >= 14 && hour <= 17)
        return zhEn(chinese, "下午好~ ", "Good afternoon, ");
    if (hour >= 18 && hour <= 22)
        return zhEn(chinese, "晚上好~ ", "Good evening, ");
    // Reached for 23 and for 0 to 4.
    return zhEn(chinese, "夜深了~ ", "Still awake, ");
}

QStringList greetingPhrases(bool chinese, int hour, const QString &nimboName)
{
    for (const Band &band : s_bands) {
        if (hour < band.firstHour || hour > band.lastHour)
            continue;
        QStringList phrases;
        for (const char *text : chinese ? band.zh : band.en) {
            const QString phrase = trimText(text ? QString::fromUtf8(text) : namedPhrase(chinese, nimboName));
            if (!phrase.isEmpty())
                phrases.append(phrase);
        }
        return phrases;
    }
    // Reached only for an hour outside 0 to 23; pickPhrase turns the empty list into an empty
    // text.
    return {};
}

quint64 greetingRotationPeriod(const DateTime &time)
{
    // All parts are read from one local value, so the day turns at local midnight and a change of
    // time zone can change the phrase.
    const DateTime local = time.toLocal();
    quint64 seed = mix(static_cast<quint64>(local.year()));
    seed = combine(seed, static_cast<quint64>(local.month()));
    seed = combine(seed, static_cast<quint64>(local.day()));
    // Integer division forms the blocks: 9:30 and 11:59 both give 2, 12:00 gives 3.
    return combine(seed, static_cast<quint64>(local.hour() / 4));
}

QString greetingMessage(bool chinese, const QString &nimboName, int nonce, const DateTime &at)
{
    return pickPhrase(greetingPhrases(chinese, at.toLocal().hour(), nimboName), at, nonce);
}

int greetingShuffleNonce(bool chinese, const QString &phrase, int nonce, const QString &nimboName, const DateTime &now)
{
    // Built just as greetingMessage builds it, so the comparison below sees the same list. The
    // result holds only while the band and the block stay the same.
    const QStringList phrases = greetingPhrases(chinese, now.toLocal().hour(), nimboName);
    if (phrases.size() > 1) {
        // The number of tries is bounded. With 9 phrases about one draw in nine repeats the shown
        // one, so twelve misses in a row are very unlikely.
        for (int attempt = 0; attempt < 12; ++attempt) {
            const int candidate = drawNonce();
            if (candidate != nonce && pickPhrase(phrases, now, candidate) != phrase)
                return candidate;
        }
    }
    // With at most one phrase there is nothing else to show, and after twelve misses this draw is
    // taken unchecked.
    return drawNonce();
}

} // namespace vellora
