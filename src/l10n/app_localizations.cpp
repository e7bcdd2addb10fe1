#include "l10n/app_localizations.h"

#include "core/errors.h"
#include "core/text.h"

namespace vellora {

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

QString quoted(const QString &title)
{
    return u'"' + title + u'"';
}

} // namespace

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

bool AppLocalizations::isSupported(const QLocale &locale)
{
    return locale.language() == QLocale::Chinese || locale.language() == QLocale::English;
}

const AppLocalizations &AppLocalizations::load(const QLocale &locale)
{
    if (locale.language() == QLocale::Chinese)
        return chinese();
    if (locale.language() == QLocale::English)
        return english();
    throw VelloraException(QStringLiteral("Unsupported locale for the app's texts: ") + locale.name());
}

QString AppLocalizations::pick(const char *zh, const char *en) const
{
    return zhEn(isChinese(), zh, en);
}

// Chinese.

QString AppLocalizationsZh::homeTodayList() const
{
    return utf8("今日事项");
}

QString AppLocalizationsZh::homeImportantList() const
{
    return utf8("重要事项");
}

QString AppLocalizationsZh::homeNimboList(const QString &nimboName) const
{
    return nimboName + utf8("的待办");
}

QString AppLocalizationsZh::aboutAppName() const
{
    return utf8("青禾小簿");
}

QString AppLocalizationsZh::nimboDefaultName() const
{
    return QStringLiteral("DOdiz");
}

QString AppLocalizationsZh::pinnedWidgetEmptyHint() const
{
    return utf8("在 App 中选择要钉的清单");
}

QString AppLocalizationsZh::pinnedWidgetOpenLabel() const
{
    return utf8("打开清单");
}

QString AppLocalizationsZh::pinnedWidgetEmptyTodos() const
{
    return utf8("暂无待办");
}

QString AppLocalizationsZh::reminderChannelName() const
{
    return utf8("待办闹钟");
}

QString AppLocalizationsZh::reminderChannelDescription() const
{
    return utf8("待办事项的定时闹钟提醒");
}

QString AppLocalizationsZh::reminderNotificationTitle() const
{
    return utf8("待办提醒");
}

QString AppLocalizationsZh::reminderTicker() const
{
    return utf8("待办闹钟");
}

QString AppLocalizationsZh::reminderLinuxDefaultAction() const
{
    return utf8("打开");
}

QString AppLocalizationsZh::nimboResultChannelName(const QString &nimboName) const
{
    return nimboName + utf8("结果");
}

QString AppLocalizationsZh::nimboResultChannelDescription(const QString &nimboName) const
{
    return nimboName + utf8("跑完、失败或需要你处理时的通知");
}

QString AppLocalizationsZh::nimboResultNotificationDoneTitle(const QString &nimboName) const
{
    return nimboName + utf8("做完了");
}

QString AppLocalizationsZh::nimboResultNotificationDoneBody(const QString &todoTitle) const
{
    return utf8("「") + todoTitle + utf8("」跑完了，回去看一眼结果。");
}

QString AppLocalizationsZh::nimboResultNotificationFailedTitle(const QString &nimboName) const
{
    return nimboName + utf8("这边出了点问题");
}

QString AppLocalizationsZh::nimboResultNotificationFailedBody(const QString &todoTitle) const
{
    return utf8("「") + todoTitle + utf8("」没跑成，回去看看简报。");
}

QString AppLocalizationsZh::todoCompletedTip(const QString &todoTitle) const
{
    return utf8("【") + todoTitle + utf8("】这件事告一段落了。");
}

QString AppLocalizationsZh::errorNimboQueueNeedHandOff(const QString &nimboName) const
{
    return utf8("请先将该待办交给") + nimboName + utf8("处理。");
}

QString AppLocalizationsZh::errorNimboQueueNeedSignIn(const QString &nimboName) const
{
    return utf8("请先登录同步账户，登录后即可交给") + nimboName + utf8("。");
}

// English.

QString AppLocalizationsEn::homeTodayList() const
{
    return QStringLiteral("Today");
}

QString AppLocalizationsEn::homeImportantList() const
{
    return QStringLiteral("Important");
}

QString AppLocalizationsEn::homeNimboList(const QString &nimboName) const
{
    return nimboName + QStringLiteral(" Todos");
}

QString AppLocalizationsEn::aboutAppName() const
{
    return QStringLiteral("Plumo List");
}

QString AppLocalizationsEn::nimboDefaultName() const
{
    return QStringLiteral("Vode RO Rerevadira");
}

QString AppLocalizationsEn::pinnedWidgetEmptyHint() const
{
    return QStringLiteral("Choose a list to pin in the app");
}

QString AppLocalizationsEn::pinnedWidgetOpenLabel() const
{
    return QStringLiteral("Open list");
}

QString AppLocalizationsEn::pinnedWidgetEmptyTodos() const
{
    return QStringLiteral("No todos yet");
}

QString AppLocalizationsEn::reminderChannelName() const
{
    return QStringLiteral("Todo alarms");
}

QString AppLocalizationsEn::reminderChannelDescription() const
{
    return QStringLiteral("Scheduled alarm reminders for todos");
}

QString AppLocalizationsEn::reminderNotificationTitle() const
{
    return QStringLiteral("Todo reminder");
}

QString AppLocalizationsEn::reminderTicker() const
{
    return QStringLiteral("Todo alarm");
}

QString AppLocalizationsEn::reminderLinuxDefaultAction() const
{
    return QStringLiteral("Open");
}

QString AppLocalizationsEn::nimboResultChannelName(const QString &nimboName) const
{
    return nimboName + QStringLiteral(" results");
}

QString AppLocalizationsEn::nimboResultChannelDescription(const QString &nimboName) const
{
    return QStringLiteral("Notifications when ") + nimboName + QStringLiteral(" finishes, fails or needs you");
}

QString AppLocalizationsEn::nimboResultNotificationDoneTitle(const QString &nimboName) const
{
    return nimboName + QStringLiteral(" is done");
}

QString AppLocalizationsEn::nimboResultNotificationDoneBody(const QString &todoTitle) const
{
    return quoted(todoTitle) + utf8(" finished — take a look at the result.");
}

QString AppLocalizationsEn::nimboResultNotificationFailedTitle(const QString &nimboName) const
{
    return nimboName + QStringLiteral(" hit a problem");
}

QString AppLocalizationsEn::nimboResultNotificationFailedBody(const QString &todoTitle) const
{
    return quoted(todoTitle) + utf8(" did not finish — check the report.");
}

QString AppLocalizationsEn::todoCompletedTip(const QString &todoTitle) const
{
    return quoted(todoTitle) + QStringLiteral(" is wrapped up.");
}

QString AppLocalizationsEn::errorNimboQueueNeedHandOff(const QString &nimboName) const
{
    return QStringLiteral("Hand this todo to ") + nimboName + QStringLiteral(" first.");
}

QString AppLocalizationsEn::errorNimboQueueNeedSignIn(const QString &nimboName) const
{
    return QStringLiteral("Sign in to your sync account first, then you can hand todos to ") + nimboName
           + QStringLiteral(".");
}

} // namespace vellora
