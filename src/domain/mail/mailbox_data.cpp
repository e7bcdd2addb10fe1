/*
 * Works out the next state of a mailbox from the current one, which stays unchanged. Received and
 * stored mails both pass through sortedMailbox and then trimmedMailbox, in that order, because
 * trimming takes a mail's position for its age. Deleting, also by way of clearRead, adds to
 * deletedIds, which receiveAll consults before it takes a mail. Changing read states or removing
 * mails keeps the order, so those operations do not sort.
 */
#include "domain/mail/mailbox_data.h"

#include "core/text.h"

#include <algorithm>

namespace vellora {

qsizetype unreadMailCount(const QList<MailMessage> &mails)
{
    return std::count_if(mails.cbegin(), mails.cend(), [](const MailMessage &mail) { return !mail.isRead(); });
}

QList<MailMessage> sortedMailbox(QList<MailMessage> mails)
{
    std::stable_sort(mails.begin(), mails.end(), [](const MailMessage &a, const MailMessage &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        // The id settles equal times, so the order does not depend on the order of arrival.
        return a.id > b.id;
    });
    return mails;
}

QList<MailMessage> trimmedMailbox(const QList<MailMessage> &mails)
{
    const qsizetype excess = mails.size() - MailboxData::kMaxMessages;
    if (excess <= 0)
        return mails;
    // Mails are marked first and copied afterwards, so positions stay valid during both passes and
    // the kept mails keep their order. With 203 mails of which 2 are read, the excess is 3: the
    // first pass marks both read ones, the second the oldest unread one, and 200 remain.
    QList<bool> marked(mails.size(), false);
    qsizetype count = 0;
    for (qsizetype i = mails.size() - 1; i >= 0 && count < excess; --i) {
        if (mails[i].isRead()) {
            marked[i] = true;
            ++count;
        }
    }
    // Does any marking only when there were fewer read mails than the excess.
    for (qsizetype i = mails.size() - 1; i >= 0 && count < excess; --i) {
        if (!marked[i]) {
            marked[i] = true;
            ++count;
        }
    }
    QList<MailMessage> kept;
    kept.reserve(MailboxData::kMaxMessages);
    for (qsizetype i = 0; i < mails.size(); ++i) {
        if (!marked[i])
            kept.append(mails[i]);
    }
    return kept;
}

QStringList capDeletedIds(QStringList ids)
{
    if (ids.size() > MailboxData::kMaxDeletedIds)
        ids.remove(0, ids.size() - MailboxData::kMaxDeletedIds);
    return ids;
}

qsizetype MailboxData::unreadCount() const
{
    return unreadMailCount(messages);
}

std::optional<MailMessage> MailboxData::byId(const QString &id) const
{
    for (const MailMessage &mail : messages) {
        if (mail.id == id)
            return mail;
    }
    return std::nullopt;
}

std::optional<MailboxData> MailboxData::receiveAll(const QList<MailMessage> &mails) const
{
    QSet<QString> known;
    for (const MailMessage &mail : messages)
        known.insert(mail.id);
    const QSet<QString> blocked(deletedIds.cbegin(), deletedIds.cend());
    QList<MailMessage> appended;
    for (const MailMessage &mail : mails) {
        if (blocked.contains(mail.id) || known.contains(mail.id))
            continue;
        // Also recorded as known, so a repeat within the same batch is passed over.
        known.insert(mail.id);
        appended.append(mail);
    }
    if (appended.isEmpty())
        return std::nullopt;
    // The joined list is sorted as a whole, since a received mail can be older than those held.
    return MailboxData{trimmedMailbox(sortedMailbox(messages + appended)), deletedIds};
}

std::optional<MailboxData> MailboxData::markRead(const QString &id, bool read, const DateTime &at) const
{
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i].id != id)
            continue;
        // Marking a read mail as read again stops here, so `at` does not overwrite its first read
        // time.
        if (messages[i].isRead() == read)
            return std::nullopt;
        MailboxData next = *this;
        next.messages[i] = read ? messages[i].copyWith(at) : messages[i].copyWith(std::nullopt, true);
        return next;
    }
    return std::nullopt;
}

std::optional<MailboxData> MailboxData::markAllRead(const DateTime &at) const
{
    if (unreadCount() == 0)
        return std::nullopt;
    MailboxData next = *this;
    for (MailMessage &mail : next.messages) {
        // Mails already read are passed over to keep their own read times.
        if (!mail.isRead())
            mail.readAt = at;
    }
    return next;
}

std::optional<MailboxData> MailboxData::deleteMails(const QSet<QString> &ids) const
{
    if (ids.isEmpty())
        return std::nullopt;
    MailboxData next;
    next.deletedIds = deletedIds;
    QSet<QString> tombstones(deletedIds.cbegin(), deletedIds.cend());
    bool removed = false;
    // Walks the held mails and not `ids`, so an id without a mail leaves no tombstone. New
    // tombstones follow the old ones, in mailbox order.
    for (const MailMessage &mail : messages) {
        if (!ids.contains(mail.id)) {
            next.messages.append(mail);
            continue;
        }
        removed = true;
        // An id already in the list keeps its old place and is not added twice.
        if (!tombstones.contains(mail.id)) {
            tombstones.insert(mail.id);
            next.deletedIds.append(mail.id);
        }
    }
    if (!removed)
        return std::nullopt;
    // Capped after appending, so the earliest tombstones make room for the new ones.
    next.deletedIds = capDeletedIds(std::move(next.deletedIds));
    return next;
}

std::optional<MailboxData> MailboxData::clearRead() const
{
    QSet<QString> read;
    for (const MailMessage &mail : messages) {
        if (mail.isRead())
            read.insert(mail.id);
    }
    // With no read mail the set is empty, and deleteMails answers none.
    return deleteMails(read);
}

Json MailboxData::toJson() const
{
    Json object = Json::object();
    Json list = Json::array();
    for (const MailMessage &mail : messages)
        list.push_back(mail.toJson());
    object["messages"] = std::move(list);
    // Left out when empty; fromJson takes a missing list as no tombstones.
    if (!deletedIds.isEmpty())
        object["deletedIds"] = json::fromStringList(deletedIds);
    return object;
}

MailboxData MailboxData::fromJson(const Json &value, qsizetype *skipped)
{
    MailboxData data;
    if (!value.is_object())
        return data;
    qsizetype unreadable = 0;
    const auto messages = value.find("messages");
    if (messages != value.end() && messages->is_array()) {
        for (const Json &element : *messages) {
            if (std::optional<MailMessage> mail = MailMessage::fromJson(element))
                data.messages.append(std::move(*mail));
            else
                ++unreadable;
        }
    }
    // The stored order is not relied on: sorting comes first, so that trimming removes the right
    // mails from a list that is too long.
    data.messages = trimmedMailbox(sortedMailbox(std::move(data.messages)));
    const auto deleted = value.find("deletedIds");
    if (deleted != value.end() && deleted->is_array()) {
        for (const Json &element : *deleted) {
            if (!element.is_string())
                continue;
            const QString id = trimText(json::toQString(element));
            // Blank ids and elements that are not text are dropped without being counted as
            // unreadable.
            if (!id.isEmpty())
                data.deletedIds.append(id);
        }
    }
    data.deletedIds = capDeletedIds(std::move(data.deletedIds));
    if (skipped)
        *skipped = unreadable;
    return data;
}

} // namespace vellora
