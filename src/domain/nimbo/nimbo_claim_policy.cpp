#include "domain/nimbo/nimbo_claim_policy.h"

#include "core/text.h"

namespace vellora::NimboClaimPolicy {

NimboClaimArbitration arbitrate(const Arbitration &input)
{
    if (input.copies.isEmpty())
        return NimboClaimArbitration::claim;
    for (const NimboOutstandingExecution &copy : input.copies) {
        const QString owner = trimText(copy.workerId.value_or(QString()));
        // A copy nobody owns, one this Worker holds already, one a Worker unknown here may still
        // take, or one another live Worker here will take: not ours to touch.
        if (owner.isEmpty() || owner == input.workerId || !input.configuredWorkerIds.contains(owner)
            || input.onlineLocalWorkerIds.contains(owner))
            return NimboClaimArbitration::skip;
    }
    return NimboClaimArbitration::supersede;
}

} // namespace vellora::NimboClaimPolicy
