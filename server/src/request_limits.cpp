#include "request_limits.h"

#include "api_error.h"
#include "time_util.h"

#include <algorithm>
#include <iostream>

namespace vellora::server {

namespace {

constexpr std::int64_t kSweepIntervalMs = 1000;

std::int64_t msOf(int seconds)
{
    return static_cast<std::int64_t>(seconds) * 1000;
}

// Whole seconds until `untilMs`, at least one.
int secondsUntil(std::int64_t untilMs, std::int64_t nowMs)
{
    return static_cast<int>(std::max<std::int64_t>(1, (untilMs - nowMs + 999) / 1000));
}

// One row of "auth_failures": an identity's or an address's wrong passwords.
struct Failures
{
    std::int64_t count = 0;
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    std::int64_t blockedUntilMs = 0;
};

Failures readFailures(DbConnection &connection, const std::string &key)
{
    const auto rows = connection.query(
        "SELECT failures, first_ms, last_ms, blocked_until_ms FROM auth_failures WHERE key = ?", {key});
    if (rows.empty())
        return {};
    return {rows.front().integer(0), rows.front().integer(1), rows.front().integer(2), rows.front().integer(3)};
}

// Called under the key's lock, so nobody else writes the row meanwhile. (A sweep may delete it,
// expired: the update then finds nothing and the row is made again.)
void writeFailures(DbConnection &connection, const std::string &key, const Failures &failures)
{
    const DbParams values{failures.count, failures.firstMs, failures.lastMs, failures.blockedUntilMs, key};
    if (connection.execute(
            "UPDATE auth_failures SET failures = ?, first_ms = ?, last_ms = ?, blocked_until_ms = ? WHERE key = ?",
            values)
        == 0)
        connection.execute(
            "INSERT INTO auth_failures (failures, first_ms, last_ms, blocked_until_ms, key) VALUES (?, ?, ?, ?, ?)",
            values);
}

std::string addressKey(const std::string &address)
{
    return "password-address:" + address;
}

} // namespace

RequestLimits::RequestLimits(Database &database, const ServerSettings &settings)
    : m_database(database)
    , m_settings(settings)
{}

std::optional<int> RequestLimits::countRequest(DbConnection &connection, const std::string &key, int limit,
                                               int windowSeconds) const
{
    const std::int64_t now = nowMs();
    const std::int64_t since = now - msOf(windowSeconds);
    connection.lockKey("rate:" + key);
    const auto rows =
        connection.query("SELECT COUNT(*), MIN(at_ms) FROM rate_events WHERE key = ? AND at_ms >= ?", {key, since});
    if (rows.front().integer(0) >= limit)
        return secondsUntil(rows.front().integer(1) + msOf(windowSeconds), now);
    connection.execute("INSERT INTO rate_events (key, at_ms) VALUES (?, ?)", {key, now});
    return std::nullopt;
}

void RequestLimits::countCodeMail(DbConnection &connection, const std::string &address, const std::string &email) const
{
    const int window = m_settings.otpRequestWindowSeconds;
    // A refusal rolls the transaction back, so a refused request leaves no count behind either.
    auto wait = countRequest(connection, "code:" + address + " " + email, m_settings.otpRequestLimit, window);
    if (!wait)
        wait = countRequest(connection, "code-address:" + address, m_settings.otpAddressRequestLimit, window);
    if (wait)
        throw ApiError::tooManyRequests(*wait);
}

void RequestLimits::countSignUp(const std::string &address) const
{
    m_database.transaction(true, [&](DbConnection &connection) {
        if (const auto wait =
                countRequest(connection, "sign-up:" + address, m_settings.signUpLimit, m_settings.signUpWindowSeconds))
            throw ApiError::tooManyRequests(*wait, "注册次数过多，请 " + std::to_string(*wait)
                                                       + " 秒后再试。Too many sign-ups from this address: try again in "
                                                       + std::to_string(*wait) + " s.");
    });
}

std::string RequestLimits::signInKey(const std::string &identity)
{
    return "password:" + identity;
}

std::string RequestLimits::accountKey(const std::string &userId)
{
    return "password-account:" + userId;
}

void RequestLimits::beginPasswordAttempt(const std::string &key, const std::string &address) const
{
    const std::string byAddress = addressKey(address);
    m_database.transaction(true, [&](DbConnection &connection) {
        const std::int64_t now = nowMs();
        const std::int64_t window = msOf(m_settings.passwordFailureWindowSeconds);
        // Always the key first: two attempts never wait for each other the other way round.
        connection.lockKey(key);
        connection.lockKey(byAddress);
        Failures mine = readFailures(connection, key);
        Failures from = readFailures(connection, byAddress);

        std::int64_t until = mine.blockedUntilMs;
        if (now - from.firstMs < window && from.count >= m_settings.passwordAddressFailureLimit)
            until = std::max(until, from.firstMs + window);
        if (until > now) {
            const int wait = secondsUntil(until, now);
            throw ApiError::tooManyRequests(wait, "密码错误次数过多，请 " + std::to_string(wait)
                                                      + " 秒后再试，或用邮箱验证码登录。Too many wrong passwords: "
                                                        "try again in "
                                                      + std::to_string(wait) + " s, or sign in with an e-mailed code.");
        }

        // The key's failures count while each comes within the window of the one before.
        if (now - mine.lastMs > window)
            mine = Failures{0, now, now, 0};
        ++mine.count;
        mine.lastMs = now;
        const std::int64_t beyond = mine.count - m_settings.passwordFailureLimit;
        if (beyond >= 0) {
            const std::int64_t backoff = msOf(m_settings.passwordBackoffSeconds) << std::min<std::int64_t>(beyond, 30);
            mine.blockedUntilMs = now + std::min(backoff, msOf(m_settings.passwordBackoffMaxSeconds));
        }
        // The address's in a fixed window from its first.
        if (now - from.firstMs >= window)
            from = Failures{0, now, now, 0};
        ++from.count;
        from.lastMs = now;
        writeFailures(connection, key, mine);
        writeFailures(connection, byAddress, from);
    });
}

void RequestLimits::passwordAccepted(const std::string &key, const std::string &address) const
{
    m_database.transaction(true, [&](DbConnection &connection) {
        connection.lockKey(key);
        connection.lockKey(addressKey(address));
        connection.execute("DELETE FROM auth_failures WHERE key = ?", {key});
        connection.execute("UPDATE auth_failures SET failures = failures - 1 WHERE key = ? AND failures > 0",
                           {addressKey(address)});
    });
}

void RequestLimits::clearSignInFailures(const std::string &identity) const
{
    const std::string key = signInKey(identity);
    m_database.transaction(true, [&](DbConnection &connection) {
        connection.lockKey(key);
        connection.execute("DELETE FROM auth_failures WHERE key = ?", {key});
    });
}

void RequestLimits::sweep()
{
    const std::int64_t now = nowMs();
    std::int64_t last = m_lastSweepMs.load();
    if (now - last < kSweepIntervalMs || !m_lastSweepMs.compare_exchange_strong(last, now))
        return;
    // Each count goes once its own window is over: code mails' after theirs, the rest (sign-ups)
    // after the longest.
    const std::int64_t codesBefore = now - msOf(m_settings.otpRequestWindowSeconds);
    const std::int64_t eventsBefore =
        now - msOf(std::max(m_settings.otpRequestWindowSeconds, m_settings.signUpWindowSeconds));
    const std::int64_t failuresBefore = now - msOf(m_settings.passwordFailureWindowSeconds);
    // On PostgreSQL rows that a request holds are left for the next sweep, so a sweep never waits
    // for a request (nor a request, holding one row and waiting for the next, for the sweep).
    const std::string skipLocked = m_database.dialect() == Dialect::Postgres ? " FOR UPDATE SKIP LOCKED" : "";
    try {
        m_database.transaction(true, [&](DbConnection &connection) {
            // Found through the time index; only sign-ups share that span with them.
            connection.execute("DELETE FROM rate_events WHERE at_ms < ? AND key LIKE 'code%'", {codesBefore});
            connection.execute("DELETE FROM rate_events WHERE at_ms < ?", {eventsBefore});
            connection.execute(
                "DELETE FROM otps WHERE id IN (SELECT id FROM otps WHERE expires_ms < ?" + skipLocked + ")", {now});
            connection.execute("DELETE FROM auth_failures WHERE key IN (SELECT key FROM auth_failures "
                               "WHERE last_ms < ? AND blocked_until_ms <= ?"
                                   + skipLocked + ")",
                               {failuresBefore, now});
        });
    } catch (const std::exception &error) {
        std::cerr << "vellora-server: removing expired request counts failed: " << error.what() << std::endl;
    }
}

} // namespace vellora::server
