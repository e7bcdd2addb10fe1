#pragma once

#include "core/json.h"
#include "domain/mail/mail_message.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

// One owner's mailbox: the mails, newest first and at most kMaxMessages, and the tombstones of
// deleted mails (oldest first, at most kMaxDeletedIds), which keep a deleted mail from coming back.
// A value. Each changing operation answers the new mailbox, or none when nothing changes, so the
// caller neither notifies nor saves then.
struct MailboxData
{
    static constexpr qsizetype kMaxMessages = 200;
    static constexpr qsizetype kMaxDeletedIds = 300;

    QList<MailMessage> messages{};
    QStringList deletedIds{};

    bool isEmpty() const { return messages.isEmpty(); }
    qsizetype unreadCount() const;
    std::optional<MailMessage> byId(const QString &id) const;

    // Appends the mails whose ids are neither held nor tombstoned (the first of a repeated id
    // wins), then orders and caps.
    std::optional<MailboxData> receiveAll(const QList<MailMessage> &mails) const;
    // Read at `at`, or unread; a mail already in that state keeps its read time.
    std::optional<MailboxData> markRead(const QString &id, bool read, const DateTime &at) const;
    std::optional<MailboxData> markAllRead(const DateTime &at) const;
    // Removes the held mails among `ids`, each leaving a tombstone; ids held nowhere leave none.
    std::optional<MailboxData> deleteMails(const QSet<QString> &ids) const;
    std::optional<MailboxData> clearRead() const;

    Json toJson() const;
    // Anything but an object gives the empty mailbox; unreadable mails are skipped (`skipped`
    // counts them when given).
    static MailboxData fromJson(const Json &value, qsizetype *skipped = nullptr);

    friend bool operator==(const MailboxData &, const MailboxData &) = default;
};

// Newer first; at equal times the larger id (compared by UTF-16 code unit) first.
QList<MailMessage> sortedMailbox(QList<MailMessage> mails);
// At most kMaxMessages of a list in mailbox order: read mails go first, oldest first, then the
// oldest unread ones.
QList<MailMessage> trimmedMailbox(const QList<MailMessage> &mails);
// The last kMaxDeletedIds ids.
QStringList capDeletedIds(QStringList ids);
qsizetype unreadMailCount(const QList<MailMessage> &mails);

} // namespace vellora
