#pragma once

#include "database.h"

#include <string>

namespace vellora::server {

struct SystemMailDraft
{
    // A user id or e-mail address; empty sends to everyone (every user who exists when it is sent).
    std::string recipient;
    std::string title;
    std::string body;
    std::string category = "system";
};

// Stores a system mail and gives its id. Throws std::runtime_error for an unknown recipient, an
// unknown category or a mail without title and body.
std::string postSystemMail(Database &database, const SystemMailDraft &draft);

} // namespace vellora::server
