#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace vellora {

// Calls work(i) for every i in [0, count) on up to QThread::idealThreadCount() threads, the
// calling one included, and returns once every call has ended. Indexes go out in blocks of
// `block`, taken as threads come free, so elements of uneven cost even out. Threads of their
// own, not the global pool: the caller may itself be a pool thread, and waiting on the pool from
// inside it could wait for ever. The first exception a call throws is rethrown here; the indexes
// not yet handed out are then skipped.
void forEachIndexInParallel(qsizetype count, qsizetype block, const std::function<void(qsizetype)> &work);

// QString::fromUtf8 of a long text, converted in parts on several threads. The parts are cut
// before ASCII bytes only, so no character, broken sequence or byte-order mark is split and the
// result is the same as one conversion's.
QString fromUtf8InParallel(QByteArrayView utf8);
// From this length on, fromUtf8InParallel pays for its threads.
inline constexpr qsizetype kParallelUtf8From = 4 * 1024 * 1024;

} // namespace vellora
