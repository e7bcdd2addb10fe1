#pragma once

#include "accounts.h"
#include "database.h"
#include "jwks.h"
#include "mailer.h"
#include "request_limits.h"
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
        , limits(db, serverSettings)
        , records(db, serverSettings)
        , googleKeys(serverSettings.google.jwksUrl)
        , appleKeys(serverSettings.apple.jwksUrl)
        , runningLists(serverSettings.listsPerUser)
    {}

    const ServerSettings &settings;
    Database &database;
    Mailer &mailer;
    Accounts accounts;
    RequestLimits limits;
    SyncRecords records;
    // The signing keys of the ID-token providers, fetched on first use.
    JwksCache googleKeys;
    JwksCache appleKeys;
    // Lists read and build whole pages: each user may have only a few running at once.
    RunningLists runningLists;
};

} // namespace vellora::server
