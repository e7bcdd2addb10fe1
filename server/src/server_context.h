#pragma once

#include "accounts.h"
#include "database.h"
#include "mailer.h"
#include "server_settings.h"
#include "sync_records.h"

namespace vellora::server {

// Everything the request handlers share; lives as long as the HTTP server.
struct ServerContext
{
    ServerContext(const ServerSettings &serverSettings, Database &db, Mailer &serverMailer, std::string jwtSecret)
        : settings(serverSettings)
        , database(db)
        , mailer(serverMailer)
        , accounts(db, serverSettings, std::move(jwtSecret), serverMailer)
        , records(db, serverSettings)
    {}

    const ServerSettings &settings;
    Database &database;
    Mailer &mailer;
    Accounts accounts;
    SyncRecords records;
};

} // namespace vellora::server
