#pragma once

#include <httplib.h>

namespace vellora::server {

// What only the server built for the tests offers (vellora-test-server, whose main turns it on;
// vellora-server never does, and no setting, option or variable reaches it): a clock the tests
// move forward instead of sleeping through back-offs, and a count of the password hashes made.
void enableTestHooks();
bool testHooksEnabled();

// POST "/api/test/clock" {"advanceSeconds": n} moves the clock n seconds on and answers {"now"}
// in milliseconds; GET "/api/test/counters" answers {"passwordHashes"}. Registers nothing unless
// the hooks are on.
void registerTestRoutes(httplib::Server &server);

} // namespace vellora::server
