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
    // Counts a code mail to `email` asked for from `address`, both per address and e-mail and per
    // e-mail alone: a stranger can spend only a share of an address's mails. A 429 when over either.
    void countCodeMail(DbConnection &connection, const std::string &address, const std::string &email) const;
    // Counts a sign-up from `address` in a transaction of its own; a 429 when over the limit.
    void countSignUp(const std::string &address) const;

    // Takes one password attempt for the lower-cased `identity` from `address` in one locked
    // transaction: a 429 (with Retry-After) during the identity's back-off or when the address has
    // used up its failures, else the attempt counts as a failure until `passwordAccepted`.
    void beginPasswordAttempt(const std::string &identity, const std::string &address) const;
    // The attempt was right: the identity's count starts again, and the address's loses the attempt.
    void passwordAccepted(const std::string &identity, const std::string &address) const;

    // Removes what has expired under every key (counted requests, one-time codes, password
    // failures), at most once a second; a failure is logged, never passed on.
    void sweep();

private:
    Database &m_database;
    const ServerSettings &m_settings;
    std::atomic<std::int64_t> m_lastSweepMs{0};
};

} // namespace vellora::server
