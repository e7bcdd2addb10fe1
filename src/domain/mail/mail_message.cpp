/*
 * Reads and writes one mail as JSON, and makes its changed copies and locally issued ids. The
 * reader accepts several spellings for some keys, while the writer uses the first of them. Without
 * an id, a creation time or some content the reader gives no mail; category, params and read time
 * cannot make it fail that way.
 */
#include "domain/mail/mail_message.h"

#include "core/text.h"

namespace vellora {

namespace {

// The furthest a representable time lies from 1970, in milliseconds (100,000,000 days).
constexpr qint64 kMaxTimeMs = 8'640'000'000'000'000;

// The value of the first key that is present and not null; null when none is.
const Json &firstPresent(const Json &object, std::initializer_list<std::string_view> keys)
{
    // Static because a reference to it is returned, which must outlive the call.
    static const Json none;
    for (const std::string_view key : keys) {
        const auto it = object.find(key);
        // Null moves on to the next key, but a value of the wrong kind ends the search: {"id": 5,
        // "mailId": "m1"} gives 5, which trimmedText then refuses.
        if (it != object.end() && !it->is_null())
            return *it;
    }
    return none;
}

std::optional<QString> trimmedText(const Json &value)
{
    // Blank text counts as absent, which keeps ids, titles and bodies read through here from being
    // empty.
    if (!value.is_string())
        return std::nullopt;
    QString text = trimText(json::toQString(value));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<DateTime> readMailTime(const Json &value)
{
    // Text is settled here: if it does not parse as a time, it is not tried as a count of
    // milliseconds.
    if (value.is_string())
        return DateTime::tryParse(trimText(json::toQString(value)));
    if (const std::optional<qint64> ms = json::integerValue(value)) {
        // Checked before the conversion, so no count beyond the range reaches DateTime; the two
        // limits themselves pass.
        if (*ms > kMaxTimeMs || *ms < -kMaxTimeMs)
            return std::nullopt;
        return DateTime::fromMillisecondsSinceEpoch(*ms, false);
    }
    return std::nullopt;
}

MailMessage MailMessage::copyWith(std::optional<DateTime> at, bool clearReadAt) const
{
    MailMessage copy = *this;
    // Needs its own flag, since an empty `at` means keeping the old time. With both given,
    // clearing wins.
    if (clearReadAt)
        copy.readAt.reset();
    else if (at)
        copy.readAt = at;
    return copy;
}

QString MailMessage::localId(const QString &account, SystemMailTemplate mailTemplate)
{
    QString id = QStringLiteral("local:") + enumName(mailTemplate);
    const QString trimmed = trimText(account);
    // For a template named N, the account " u1 " gives "local:N:u1" and a blank one "local:N". As
    // the id repeats, receiveAll drops a second issue while the first is held or tombstoned.
    if (!trimmed.isEmpty())
        id += u':' + trimmed;
    return id;
}

Json MailMessage::toJson() const
{
    Json object = Json::object();
    object["id"] = json::fromString(id);
    object["category"] = json::fromString(enumName(category));
    object["createdAt"] = json::fromString(createdAt.toIso8601());
    if (mailTemplate)
        object["template"] = json::fromString(enumName(*mailTemplate));
    if (!params.isEmpty()) {
        Json map = Json::object();
        for (auto it = params.constBegin(); it != params.constEnd(); ++it)
            map[json::toStd(it.key())] = json::fromString(it.value());
        object["params"] = std::move(map);
    }
    if (title)
        object["title"] = json::fromString(*title);
    if (body)
        object["body"] = json::fromString(*body);
    if (readAt)
        object["readAt"] = json::fromString(readAt->toIso8601());
    return object;
}

std::optional<MailMessage> MailMessage::fromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    MailMessage mail;
    const std::optional<QString> id = trimmedText(firstPresent(value, {"id", "mailId", "messageId"}));
    if (!id)
        return std::nullopt;
    mail.id = *id;
    const std::optional<DateTime> created =
        readMailTime(firstPresent(value, {"createdAt", "created_at", "publishedAt"}));
    if (!created)
        return std::nullopt;
    mail.createdAt = *created;
    // An unknown template name leaves the field empty, so such a mail is kept only if it has a
    // title or body.
    if (const std::optional<QString> name = trimmedText(firstPresent(value, {"template"})))
        mail.mailTemplate = enumFromName<SystemMailTemplate>(*name);
    mail.title = trimmedText(firstPresent(value, {"title"}));
    mail.body = trimmedText(firstPresent(value, {"body", "content"}));
    if (!mail.mailTemplate && !mail.title && !mail.body)
        return std::nullopt;
    if (const std::optional<QString> name = trimmedText(firstPresent(value, {"category"})))
        mail.category = enumFromName<MailCategory>(*name).value_or(MailCategory::system);
    const auto params = value.find("params");
    if (params != value.end() && params->is_object()) {
        for (auto it = params->begin(); it != params->end(); ++it) {
            if (it->is_null())
                continue;
            // Values other than text are kept as their JSON text: the number 3 becomes "3", and a
            // list its dump.
            mail.params.insert(json::fromStd(it.key()),
                               it->is_string() ? json::toQString(*it) : json::fromStd(it->dump()));
        }
    }
    mail.readAt = readMailTime(firstPresent(value, {"readAt", "read_at"}));
    return mail;
}

} // namespace vellora
