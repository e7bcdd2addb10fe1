/*
 * Supplies the texts and the icon a mail is shown with, in the language the caller asks for. A
 * mail with a known template gets wording composed here, so it follows a change of the app's
 * language; other mails show the text stored in them. The functions keep no state, and the current
 * time is passed in.
 */
#include "features/mail/mail_copy.h"

#include "core/text.h"
#include "features/nimbo/nimbo_texts.h"

#include <QLocale>

namespace vellora {

namespace {

QString accountParam(const MailMessage &mail)
{
    return mail.params.value(QStringLiteral("account"));
}

QString clockTime(const DateTime &time)
{
    return time.time().toString(QStringLiteral("HH:mm"));
}

} // namespace

QString mailTitle(bool chinese, const MailMessage &mail)
{
    // The switch has no default: a template value without a case here falls through to the stored
    // title below.
    if (mail.mailTemplate) {
        switch (*mail.mailTemplate) {
        case SystemMailTemplate::accountSignedIn:
            return zhEn(chinese, u"账号已登录", u"New sign-in");
        }
    }
    return mail.title ? *mail.title : zhEn(chinese, u"系统邮件", u"System mail");
}

QString mailBody(bool chinese, const MailMessage &mail)
{
    if (mail.mailTemplate) {
        switch (*mail.mailTemplate) {
        case SystemMailTemplate::accountSignedIn:
            return chinese ? QStringLiteral("本设备已登录「") + accountParam(mail)
                                 + QStringLiteral("」。若非本人操作，请及时修改密码。")
                           : QStringLiteral("This device signed in as \u201c") + accountParam(mail)
                                 + QStringLiteral("\u201d. If this wasn't you, change your password.");
        }
    }
    // Stored bodies are trimmed, and a mail without one gives an empty string.
    return mail.body ? trimText(*mail.body) : QString();
}

// The tests run from nearest to farthest. A mail of 31 December seen on 1 January is "Yesterday",
// because that test comes before the year is compared; seen on 2 January it is a date with its
// year. A day in the future also gets the date form.
QString mailTimeLabel(bool chinese, const DateTime &time, const DateTime &now)
{
    const DateTime local = time.toLocal();
    const QDate day = local.date();
    const QDate today = now.toLocal().date();
    if (day == today)
        return zhEn(chinese, u"今天 ", u"Today ") + clockTime(local);
    // The calendar day before, not the day 24 hours ago: the two differ after a clock change.
    if (day == today.addDays(-1))
        return zhEn(chinese, u"昨天 ", u"Yesterday ") + clockTime(local);
    const bool thisYear = day.year() == today.year();
    if (chinese)
        return QLocale(QLocale::Chinese, QLocale::China)
            .toString(day, thisYear ? QStringLiteral("M月d日") : QStringLiteral("yyyy年M月d日"));
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(day, thisYear ? QStringLiteral("MMM d") : QStringLiteral("MMM d, yyyy"));
}

QString mailCategoryLabel(bool chinese, MailCategory category, const NimboPreferences &nimbo)
{
    // The system case shares the final return with values outside the enum, so a label is returned
    // in each case.
    switch (category) {
    case MailCategory::system:
        break;
    case MailCategory::nimbo:
        return nimboNameOf(chinese, nimbo);
    case MailCategory::account:
        return zhEn(chinese, u"账号", u"Account");
    }
    return zhEn(chinese, u"系统", u"System");
}

MaterialIcon mailCategoryIcon(MailCategory category)
{
    switch (category) {
    case MailCategory::system:
        break;
    case MailCategory::nimbo:
        return MaterialIcon{"auto_awesome", 0xe65f};
    case MailCategory::account:
        return MaterialIcon{"verified_user", 0xe8e8};
    }
    return MaterialIcon{"campaign", 0xef49};
}

} // namespace vellora
