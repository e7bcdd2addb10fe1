#pragma once

#include "core/date_time.h"
#include "core/list_icons.h"
#include "domain/mail/mail_message.h"

#include <QString>

namespace vellora {

class NimboPreferences;

// The shown title: the template's own text, else the mail's title, else "系统邮件" / "System mail".
QString mailTitle(bool chinese, const MailMessage &mail);
// The shown body, possibly empty: the template's own text, else the mail's body.
QString mailBody(bool chinese, const MailMessage &mail);
// "今天 21:05" / "Today 21:05", "昨天 …" / "Yesterday …" for the calendar day before, then the
// month and day, with the year outside the current one. Both times in local time; the language is
// the app's, never the system's.
QString mailTimeLabel(bool chinese, const DateTime &time, const DateTime &now);
// "系统" / "System", the supervisor's display name, "账号" / "Account".
QString mailCategoryLabel(bool chinese, MailCategory category, const NimboPreferences &nimbo);
MaterialIcon mailCategoryIcon(MailCategory category);

} // namespace vellora
