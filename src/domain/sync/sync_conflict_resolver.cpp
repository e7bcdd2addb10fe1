#include "domain/sync/sync_conflict_resolver.h"

#include <stdexcept>

namespace vellora {

SyncRecord SyncConflictResolver::resolve(const SyncRecord &stored, const SyncRecord &pulled)
{
    if (stored.key() != pulled.key())
        throw std::invalid_argument("只能合并同一同步记录。");
    if (stored.isDeleted() != pulled.isDeleted())
        return stored.isDeleted() ? stored : pulled;
    // DateTime compares instants, so a UTC and a local stamp order correctly.
    if (!stored.updatedAt.isAtSameMomentAs(pulled.updatedAt))
        return stored.updatedAt.isAfter(pulled.updatedAt) ? stored : pulled;
    if (stored.revision != pulled.revision)
        return stored.revision > pulled.revision ? stored : pulled;
    return stored;
}

} // namespace vellora
