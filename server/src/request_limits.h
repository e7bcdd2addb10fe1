#pragma once

#include "database.h"
#include "server_settings.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace vellora::server {

// The limits around signing in: requests counted in a window (code mails, sign-ups) and the
// back-off after wrong passwords. The counts live in the database, so processes that share one
// PostgreSQL database share them too.
class RequestLimits
{
public:
    RequestLimits(Database &database, const ServerSettings &settings);

    // Counts one request under `key` when fewer than `limit` were counted in the last
    // `windowSeconds`; otherwise counts nothing and gives the seconds until the next one is allowed.
    // Call inside a write transaction.
    std::optional<int> countRequest(DbConnection &connection, const std::string &key, int limit,
                                    int windowSeconds) const;
    // Counts a code mail to `email` asked for from `address`: per address and e-mail, so a stranger
    // spends only their own share of someone's mails and never the owner's, and per address over all
    // e-mails, which bounds the codes and counts one client can leave behind. A 429 when over either.
    void countCodeMail(DbConnection &connection, const std::string &address, const std::string &email) const;
    // Counts a sign-up from `address` in a transaction of its own; a 429 when over the limit.
    void countSignUp(const std::string &address) const;

    // What wrong passwords are counted under: a sign-in's lower-cased identity (known or not), or an
    // account whose session checks its own password (a password change, an address change, a
    // provider link, a deletion). Strangers' sign-ins never hold up the checks of a session.
    static std::string signInKey(const std::string &identity);
    static std::string accountKey(const std::string &userId);
    // Takes one password attempt under `key` from `address` in one locked transaction: a 429 (with
    // Retry-After) during the key's back-off or when the address has used up its failures, else the
    // attempt counts as a failure until `passwordAccepted`.
    void beginPasswordAttempt(const std::string &key, const std::string &address) const;
    // The attempt was right: the key's count starts again, and the address's loses the attempt.
    void passwordAccepted(const std::string &key, const std::string &address) const;
    // The owner proved the account another way (a code sign-in, a reset, a new password): the
    // back-off that strangers' guesses put on signing in as `identity` ends.
    void clearSignInFailures(const std::string &identity) const;

    // Removes what has expired under every key (counted requests, one-time codes, password
    // failures), at most once a second; a failure is logged, never passed on.
    void sweep();

private:
    Database &m_database;
    const ServerSettings &m_settings;
    std::atomic<std::int64_t> m_lastSweepMs{0};
};

} // namespace vellora::server
