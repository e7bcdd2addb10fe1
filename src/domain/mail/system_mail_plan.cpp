/*
 * Maps a system mail template to its mail category, with system for values no case names.
 */
#include "domain/mail/system_mail_plan.h"

namespace vellora {

MailCategory mailCategoryForTemplate(SystemMailTemplate mailTemplate)
{
    switch (mailTemplate) {
    case SystemMailTemplate::accountSignedIn:
        return MailCategory::account;
    }
    return MailCategory::system;
}

} // namespace vellora
