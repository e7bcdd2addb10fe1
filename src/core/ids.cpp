/*
 * Hands out increasing ids by atomically raising one process-wide counter, without a lock.
 */
#include "core/ids.h"

#include <atomic>

namespace vellora {

namespace {
std::atomic<qint64> s_lastId{0};
}

qint64 IdSource::nextMicroseconds(const Clock &clock)
{
    const qint64 now = clock.now().microsecondsSinceEpoch();
    qint64 last = s_lastId.load(std::memory_order_relaxed);
    for (;;) {
        // With last at 1000, a clock at 998 gives 1001.
        const qint64 next = now > last ? now : last + 1;
        // A failed exchange reloads last, so the next round recomputes from the newer value.
        if (s_lastId.compare_exchange_weak(last, next, std::memory_order_relaxed))
            return next;
    }
}

QString IdSource::nextId(const Clock &clock, QStringView prefix)
{
    return prefix.toString() + QString::number(nextMicroseconds(clock));
}

} // namespace vellora
