/*
 * Checks a mail draft and stores it as one row, with the recipient lookup and the insert in the
 * same transaction. Refusals are thrown as std::runtime_error, and nothing is inserted then.
 */
#include "system_mails.h"

#include "crypto.h"
#include "text_util.h"
#include "time_util.h"

#include <stdexcept>

namespace vellora::server {

std::string postSystemMail(Database &database, const SystemMailDraft &draft)
{
    const std::string title = trimText(draft.title);
    const std::string body = trimText(draft.body);
    if (title.empty() && body.empty())
        throw std::runtime_error("a system mail needs a title or a body");
    if (draft.category != "system" && draft.category != "nimbo" && draft.category != "account")
        throw std::runtime_error("the category is one of system, nimbo, account");
    return database.transaction(true, [&](DbConnection &connection) {
        // Stays empty when the draft names no recipient, and the row is then stored with an empty
        // user_id, which marks a mail to everyone.
        std::string userId;
        if (!draft.recipient.empty()) {
            const auto rows = connection.query("SELECT id FROM users WHERE id = ? OR email_key = ?",
                                               {draft.recipient, asciiLower(draft.recipient)});
            if (rows.empty())
                throw std::runtime_error("no user " + draft.recipient);
            userId = rows.front().text(0);
        }
        const std::string id = newRecordId();
        connection.execute("INSERT INTO system_mails (id, user_id, category, title, body, created_ms) "
                           "VALUES (?, ?, ?, ?, ?, ?)",
                           {id, userId, draft.category, title, body, nowMs()});
        return id;
    });
}

} // namespace vellora::server
