#pragma once

#include "domain/sync/sync_record.h"

namespace vellora {

// Which of two versions of one record survives a pull.
struct SyncConflictResolver
{
    // The version stored on this device comes first, the pulled one second. A deletion mark wins
    // over a live version; otherwise the later instant, then the higher revision, then the stored
    // version. The winner is returned unchanged. Versions of two different records throw
    // std::invalid_argument ("只能合并同一同步记录。").
    static SyncRecord resolve(const SyncRecord &stored, const SyncRecord &pulled);
    // Whether resolve would pick the pulled version, without copying either.
    static bool pulledWins(const SyncRecord &stored, const SyncRecord &pulled);
};

} // namespace vellora
