#include "domain/sync/sync_conflict_resolver.h"

#include <stdexcept>

namespace vellora {

SyncRecord SyncConflictResolver::resolve(const SyncRecord &stored, const SyncRecord &pulled)
{
    return pulledWins(stored, pulled) ? pulled : stored;
}

bool SyncConflictResolver::pulledWins(const SyncRecord &stored, const SyncRecord &pulled)
{
    if (stored.key() != pulled.key())
        throw std::invalid_argument("只能合并同一同步记录。");
    if (stored.isDeleted() != pulled.isDeleted())
        return pulled.isDeleted();
    // DateTime compares instants, so a UTC and a local stamp order correctly.
    if (!stored.updatedAt.isAtSameMomentAs(pulled.updatedAt))
        return pulled.updatedAt.isAfter(stored.updatedAt);
    return pulled.revision > stored.revision;
}

} // namespace vellora
