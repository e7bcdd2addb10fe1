#pragma once

#include "core/date_time.h"
#include "core/preferences_store.h"
#include "domain/mail/mailbox_data.h"

#include <QCoroTask>

#include <QHash>
#include <QSet>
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
    // The empty mailbox without tombstones removes the key. Failures reach the caller. Refuses
    // with StateError, writing nothing, while the owner's last load failed or left data it could
    // neither read nor keep aside: the stored value is the only copy of those mails.
    QCoro::Task<void> save(QString owner, MailboxData data);

    bool canSave(const QString &owner) const { return !m_holdingUnkeptData.contains(owner); }

private:
    PreferencesStore &m_preferences;
    const Clock &m_clock;
    // Owners whose stored mailbox was not read (in full) and is not kept anywhere else; the
    // latest load started for an owner decides.
    QSet<QString> m_holdingUnkeptData;
    QHash<QString, quint64> m_loadsStarted;
};

} // namespace vellora
