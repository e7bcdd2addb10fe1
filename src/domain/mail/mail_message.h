#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "domain/mail/system_mail_plan.h"

#include <QMap>
#include <QString>

#include <optional>

namespace vellora {

// One system notice of the in-app mailbox. A value: changing the read state makes a copy.
struct MailMessage
{
    // Trimmed, never empty; unique within one mailbox.
    QString id{};
    MailCategory category = MailCategory::system;
    DateTime createdAt{};
    // Shown through the application's own texts instead of title and body.
    std::optional<SystemMailTemplate> mailTemplate{};
    QMap<QString, QString> params{};
    // Trimmed and never empty when present.
    std::optional<QString> title{};
    std::optional<QString> body{};
    // None: unread.
    std::optional<DateTime> readAt{};

    bool isRead() const { return readAt.has_value(); }

    // With `clearReadAt` the copy is unread; otherwise it has `at`, or the old read time without one.
    MailMessage copyWith(std::optional<DateTime> at = std::nullopt, bool clearReadAt = false) const;

    // The id of a mail the application issues itself: "local:" + template name, then ":" + the
    // trimmed account when that is not empty. The same every time for one account.
    static QString localId(const QString &account, SystemMailTemplate mailTemplate);

    // Keys in the stored order; absent values left out.
    Json toJson() const;
    // The lenient reader of the stored mailbox and of the server's answer: any shape gives a mail
    // or none, never an error. A time that cannot be read (out-of-range integers included) is no
    // time, so such a mail is skipped, and such a read time leaves the mail unread.
    static std::optional<MailMessage> fromJson(const Json &value);

    friend bool operator==(const MailMessage &, const MailMessage &) = default;
};

// A time as the mail reader takes it: ISO-8601 text, or an integer count of milliseconds since
// 1970 (as a local time) within the representable range; anything else none.
std::optional<DateTime> readMailTime(const Json &value);

} // namespace vellora
