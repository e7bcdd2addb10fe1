/*
 * Holds a process-wide switch, off at start, and two HTTP routes that depend on it. The switch is
 * read when the routes are registered, not on each request, so enableTestHooks must run before
 * registerTestRoutes.
 */
#include "test_hooks.h"

#include "api.h"
#include "api_error.h"
#include "password_hash.h"
#include "time_util.h"

#include <atomic>

namespace vellora::server {

namespace {

std::atomic<bool> s_enabled{false};

} // namespace

void enableTestHooks()
{
    s_enabled = true;
}

bool testHooksEnabled()
{
    return s_enabled;
}

void registerTestRoutes(httplib::Server &server)
{
    if (!testHooksEnabled())
        return;
    server.Post("/api/test/clock", guarded([](const httplib::Request &request, httplib::Response &response) {
                    const nlohmann::json body = readBody(request);
                    // On a body that is not a JSON object, find gives end(), so it gets the same
                    // bad request as a missing field. A value such as 5.0 is refused too, as it is
                    // not stored as an integer.
                    const auto seconds = body.find("advanceSeconds");
                    // Forward only: what the server stamped stays in the past. (At most about 30 years.)
                    if (seconds == body.end() || !seconds->is_number_integer() || seconds->get<std::int64_t>() < 0
                        || seconds->get<std::int64_t>() > 1'000'000'000)
                        throw ApiError::badRequest("advanceSeconds must be a whole number of seconds from 0 to 10^9.");
                    // Seconds become milliseconds; the largest value, 10^9, gives 10^12, well
                    // inside 64 bits.
                    advanceClock(seconds->get<std::int64_t>() * 1000);
                    sendJson(response, {{"now", nowMs()}});
                }));
    server.Get("/api/test/counters", guarded([](const httplib::Request &, httplib::Response &response) {
                   sendJson(response, {{"passwordHashes", passwordHashCount()}});
               }));
}

} // namespace vellora::server
