#pragma once

#include "core/date_time.h"
#include "core/preferences_store.h"
#include "domain/mail/mailbox_data.h"

#include <QCoroTask>

#include <QString>

namespace vellora {

// One mailbox per owner (an account id or "__guest__") under "mail.v1." + owner: the mailbox's
// compact JSON text.
class MailLocalStore
{
public:
    static constexpr QStringView kKeyPrefix = u"mail.v1.";

    MailLocalStore(PreferencesStore &preferences, const Clock &clock);

    static QString blobKey(const QString &owner);

    // A missing, damaged or partly unreadable value gives what can be read (at worst the empty
    // mailbox); whatever could not be read is first kept aside under a backup key, since the next
    // save replaces the value. Throws only when the store itself cannot be read (StateError).
    QCoro::Task<MailboxData> load(QString owner);
    // The empty mailbox without tombstones removes the key. Failures reach the caller.
    QCoro::Task<void> save(QString owner, MailboxData data);

private:
    PreferencesStore &m_preferences;
    const Clock &m_clock;
};

} // namespace vellora
