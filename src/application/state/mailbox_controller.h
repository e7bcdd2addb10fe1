#pragma once

#include "core/date_time.h"
#include "core/preferences_store.h"
#include "data/local/async_gate.h"
#include "data/local/mail_local_store.h"
#include "data/remote/system_mail_remote_source.h"
#include "domain/mail/mailbox_data.h"

#include <QCoroTask>

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

template<typename T>
class QPromise;

namespace vellora {

// The in-app mailbox of the current owner (an account id or "__guest__"): loads it, changes it on
// request or when mails arrive, saves every change in order, and pulls the server's system mails.
// Read state and deletions stay on this device.
class MailboxController : public QObject
{
    Q_OBJECT

public:
    static constexpr QStringView kGuestOwner = u"__guest__";

    MailboxController(PreferencesStore &preferences, const Clock &clock, QObject *parent = nullptr);
    ~MailboxController() override;

    const QString &owner() const { return m_owner; }
    const MailboxData &data() const { return m_data; }
    QList<MailMessage> messages() const { return m_data.messages; }
    qsizetype unreadCount() const { return m_data.unreadCount(); }
    bool isLoaded() const { return m_loaded; }
    bool isPulling() const { return m_pulling; }

    // The server source; none stops pulling. A new source starts out supported.
    void setSource(std::shared_ptr<SystemMailRemoteSource> source) { m_source = std::move(source); }
    SystemMailRemoteSource *source() const { return m_source.get(); }

    // Loads the current owner's stored mailbox; never fails. Only the latest load started applies.
    QCoro::Task<void> load();
    // An owner other than the current one (or one not loaded yet) shows an empty mailbox at once,
    // then its stored one.
    QCoro::Task<void> switchOwner(QString owner);

    // Issues built-in mails with stable local ids; answers the growth of the mailbox (after the
    // cap, so it can be 0 although a mail went in).
    QCoro::Task<int> receiveAll(QList<SystemMailDraft> drafts);
    // True when the mailbox grew.
    QCoro::Task<bool> receive(SystemMailTemplate mailTemplate, QMap<QString, QString> params, QString account);
    // Pulls from the source and adds what is new; 0 without a source, for the guest, while another
    // pull runs, or when the pull failed (logged). Mails that arrive after an owner switch are dropped.
    QCoro::Task<int> pullRemote();

    QCoro::Task<void> markRead(QString id, bool read = true);
    QCoro::Task<void> markAllRead();
    // The number of mails removed.
    QCoro::Task<int> deleteMails(QSet<QString> ids);
    QCoro::Task<int> clearRead();

    // Changes still happen and are saved afterwards, but nobody hears of them.
    void dispose() { m_disposed = true; }

Q_SIGNALS:
    void changed();

private:
    // False when the controller went away while waiting.
    QCoro::Task<bool> ensureLoaded();
    void settleLoading();
    // Waits until loaded; drops the mails when `owner` is no longer current by then.
    QCoro::Task<int> addMails(QList<MailMessage> mails, std::optional<QString> owner);
    // Makes `next` current, notifies and saves it for the current owner.
    QCoro::Task<void> apply(MailboxData next);
    // Saves the current mailbox for `owner` after every save queued before.
    QCoro::Task<void> persist(QString owner);
    void notify();

    std::shared_ptr<MailLocalStore> m_store;
    const Clock &m_clock;
    std::shared_ptr<SystemMailRemoteSource> m_source;
    QString m_owner;
    MailboxData m_data;
    std::shared_ptr<QPromise<void>> m_loading;
    quint64 m_loadGeneration = 0;
    AsyncGate m_saves;
    bool m_loaded = false;
    bool m_pulling = false;
    bool m_disposed = false;
};

} // namespace vellora
