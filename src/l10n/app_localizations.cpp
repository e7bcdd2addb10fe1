/*
 * Supplies the app's named texts from two constant objects, one per language, and picks one by the
 * language of a locale. Callers hold a base-class reference and ask it for a text, so the language
 * is decided once, when the set is chosen. Texts with a name or a title in them are composed
 * inside each set, because word order, spacing and quote marks differ between the languages. The
 * sets keep no data of their own, so one instance of each serves all callers.
 */
#include "l10n/app_localizations.h"

#include "core/errors.h"
#include "core/text.h"

namespace vellora {

namespace {

// Decodes the literal's bytes as UTF-8, so the compiler must also store narrow literals as UTF-8.
// The Chinese texts and the English ones with a dash outside ASCII go through here.
QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// Straight quotes for titles in the English set; the Chinese set writes its own bracket marks.
// Quotes inside the title are not escaped: the result is for reading, not parsing.
QString quoted(const QString &title)
{
    return u'"' + title + u'"';
}

// The base methods are pure virtual, so a text added there must be written in both sets before
// either can be created.
class AppLocalizationsZh final : public AppLocalizations
{
public:
    bool isChinese() const override { return true; }
    QString homeTodayList() const override { return utf8("今日事项"); }
    QString homeImportantList() const override { return utf8("重要事项"); }
    // The Chinese suffix joins the name without a blank, while the English one begins with a
    // blank. Names are used exactly as passed: an empty one leaves just the suffix, and
    // nimboDefaultName() is not put in its place.
    QString homeNimboList(const QString &nimboName) const override { return nimboName + utf8("的待办"); }
    QString aboutAppName() const override { return utf8("青禾小簿"); }
    QString nimboDefaultName() const override { return QStringLiteral("DOdiz"); }
    QString pinnedWidgetEmptyHint() const override { return utf8("在 App 中选择要钉的清单"); }
    QString pinnedWidgetOpenLabel() const override { return utf8("打开清单"); }
    QString pinnedWidgetEmptyTodos() const override { return utf8("暂无待办"); }
    QString reminderChannelName() const override { return utf8("待办闹钟"); }
    QString reminderChannelDescription() const override { return utf8("待办事项的定时闹钟提醒"); }
    QString reminderNotificationTitle() const override { return utf8("待办提醒"); }
    QString reminderTicker() const override { return utf8("待办闹钟"); }
    QString reminderLinuxDefaultAction() const override { return utf8("打开"); }
    QString nimboResultChannelName(const QString &nimboName) const override { return nimboName + utf8("结果"); }
    QString nimboResultChannelDescription(const QString &nimboName) const override
    {
        return nimboName + utf8("跑完、失败或需要你处理时的通知");
    }
    QString nimboResultNotificationDoneTitle(const QString &nimboName) const override
    {
        return nimboName + utf8("做完了");
    }
    QString nimboResultNotificationDoneBody(const QString &todoTitle) const override
    {
        // The title goes in whole, without shortening, so its length sets the length of the
        // notification body.
        return utf8("「") + todoTitle + utf8("」跑完了，回去看一眼结果。");
    }
    QString nimboResultNotificationFailedTitle(const QString &nimboName) const override
    {
        return nimboName + utf8("这边出了点问题");
    }
    QString nimboResultNotificationFailedBody(const QString &todoTitle) const override
    {
        return utf8("「") + todoTitle + utf8("」没跑成，回去看看简报。");
    }
    QString todoCompletedTip(const QString &todoTitle) const override
    {
        return utf8("【") + todoTitle + utf8("】这件事告一段落了。");
    }
    QString errorNimboQueueNeedHandOff(const QString &nimboName) const override
    {
        // The name stands in the middle of the sentence, so both fragments have to be reworded
        // together.
        return utf8("请先将该待办交给") + nimboName + utf8("处理。");
    }
    QString errorNimboQueueNeedSignIn(const QString &nimboName) const override
    {
        return utf8("请先登录同步账户，登录后即可交给") + nimboName + utf8("。");
    }
};

class AppLocalizationsEn final : public AppLocalizations
{
public:
    bool isChinese() const override { return false; }
    QString homeTodayList() const override { return QStringLiteral("Today"); }
    QString homeImportantList() const override { return QStringLiteral("Important"); }
    QString homeNimboList(const QString &nimboName) const override { return nimboName + QStringLiteral(" Todos"); }
    QString aboutAppName() const override { return QStringLiteral("Plumo List"); }
    QString nimboDefaultName() const override { return QStringLiteral("Vode RO Rerevadira"); }
    QString pinnedWidgetEmptyHint() const override { return QStringLiteral("Choose a list to pin in the app"); }
    QString pinnedWidgetOpenLabel() const override { return QStringLiteral("Open list"); }
    QString pinnedWidgetEmptyTodos() const override { return QStringLiteral("No todos yet"); }
    QString reminderChannelName() const override { return QStringLiteral("Todo alarms"); }
    QString reminderChannelDescription() const override
    {
        return QStringLiteral("Scheduled alarm reminders for todos");
    }
    QString reminderNotificationTitle() const override { return QStringLiteral("Todo reminder"); }
    QString reminderTicker() const override { return QStringLiteral("Todo alarm"); }
    QString reminderLinuxDefaultAction() const override { return QStringLiteral("Open"); }
    QString nimboResultChannelName(const QString &nimboName) const override
    {
        return nimboName + QStringLiteral(" results");
    }
    QString nimboResultChannelDescription(const QString &nimboName) const override
    {
        return QStringLiteral("Notifications when ") + nimboName + QStringLiteral(" finishes, fails or needs you");
    }
    QString nimboResultNotificationDoneTitle(const QString &nimboName) const override
    {
        return nimboName + QStringLiteral(" is done");
    }
    QString nimboResultNotificationDoneBody(const QString &todoTitle) const override
    {
        // This text needs utf8() for its long dash. The title Buy milk gives "Buy milk" in quotes,
        // followed by the rest of the sentence.
        return quoted(todoTitle) + utf8(" finished — take a look at the result.");
    }
    QString nimboResultNotificationFailedTitle(const QString &nimboName) const override
    {
        return nimboName + QStringLiteral(" hit a problem");
    }
    QString nimboResultNotificationFailedBody(const QString &todoTitle) const override
    {
        return quoted(todoTitle) + utf8(" did not finish — check the report.");
    }
    QString todoCompletedTip(const QString &todoTitle) const override
    {
        return quoted(todoTitle) + QStringLiteral(" is wrapped up.");
    }
    QString errorNimboQueueNeedHandOff(const QString &nimboName) const override
    {
        return QStringLiteral("Hand this todo to ") + nimboName + QStringLiteral(" first.");
    }
    QString errorNimboQueueNeedSignIn(const QString &nimboName) const override
    {
        return QStringLiteral("Sign in to your sync account first, then you can hand todos to ") + nimboName
               + QStringLiteral(".");
    }
};

} // namespace

// The set is built on the first call, which C++ makes thread-safe for a local static. Callers get
// a reference to the shared object and must not delete it.
const AppLocalizations &AppLocalizations::chinese()
{
    static const AppLocalizationsZh set;
    return set;
}

const AppLocalizations &AppLocalizations::english()
{
    static const AppLocalizationsEn set;
    return set;
}

// Has to accept the same languages as load(): one added here alone would pass this check and then
// make load() throw.
bool AppLocalizations::isSupported(const QLocale &locale)
{
    return locale.language() == QLocale::Chinese || locale.language() == QLocale::English;
}

const AppLocalizations &AppLocalizations::load(const QLocale &locale)
{
    // Only the language counts, so zh_CN and zh_TW both get this set.
    if (locale.language() == QLocale::Chinese)
        return chinese();
    if (locale.language() == QLocale::English)
        return english();
    // The "C" locale also ends here, since its language is neither of the two. Callers with an
    // arbitrary locale can ask isSupported() first.
    throw VelloraException(QStringLiteral("Unsupported locale for the app's texts: ") + locale.name());
}

// Chinese comes first, English second. Both are plain char pointers, so swapped arguments would
// still compile and show the wrong language.
QString AppLocalizations::pick(const char *zh, const char *en) const
{
    return zhEn(isChinese(), zh, en);
}

} // namespace vellora
