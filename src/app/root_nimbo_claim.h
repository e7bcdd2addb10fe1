#pragma once

#include "app/root_nimbo_coordinator.h"

namespace vellora {

// The root's task claim: NimboTaskClaim over the root's Worker registry (settings), device identity,
// the sync stack's claim gateway and the coordinator's mailbox writes, execution flush and
// interrupt watch. A root without host channels (no workspace access) gets no runner.
NimboClaimRunnerFactory rootNimboClaimRunner();

} // namespace vellora
