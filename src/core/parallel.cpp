/*
 * Spreads work on numbered items over short-lived threads, and builds a UTF-8 decoder on top of
 * that. Workers share one atomic counter and claim blocks from it until it passes the count, so no
 * queue is needed. The decoder cuts its input into parts, converts each into a slot of its own,
 * and joins the slots in order once the workers have ended.
 */
#include "core/parallel.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vellora {

void forEachIndexInParallel(qsizetype count, qsizetype block, const std::function<void(qsizetype)> &work)
{
    if (count <= 0)
        return;
    block = std::max<qsizetype>(block, 1);
    // Rounded up so that a short last block counts: 10 items in blocks of 4 give 3 blocks, hence
    // at most 2 helpers.
    const qsizetype blocks = (count + block - 1) / block;
    const auto threads = static_cast<qsizetype>(std::max(1, QThread::idealThreadCount()));
    const qsizetype helpers = std::min(threads, blocks) - 1;

    std::atomic<qsizetype> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;
    auto run = [&] {
        for (;;) {
            const qsizetype from = next.fetch_add(block);
            if (from >= count || failed.load(std::memory_order_relaxed))
                return;
            try {
                for (qsizetype i = from; i < std::min(from + block, count); ++i)
                    work(i);
            } catch (...) {
                const std::lock_guard lock(errorMutex);
                if (!firstError)
                    firstError = std::current_exception();
                failed = true;
                return;
            }
        }
    };
    std::vector<std::jthread> pool;
    pool.reserve(static_cast<size_t>(helpers));
    for (qsizetype i = 0; i < helpers; ++i)
        pool.emplace_back(run);
    run();
    // Destroying a jthread joins it, so firstError can be read below without the lock.
    pool.clear();
    if (firstError)
        std::rethrow_exception(firstError);
}

QString fromUtf8InParallel(QByteArrayView utf8)
{
    constexpr qsizetype kPart = 1024 * 1024;
    QList<QByteArrayView> parts;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = std::min(start + kPart, utf8.size());
        // Bytes of a multi-byte sequence are all 0x80 or above, so the cut slides on to the next
        // ASCII byte or the end.
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80)
            ++end;
        parts.append(utf8.sliced(start, end - start));
        start = end;
    }
    if (parts.size() < 2)
        return QString::fromUtf8(utf8);
    std::vector<QString> converted(static_cast<size_t>(parts.size()));
    forEachIndexInParallel(parts.size(), 1,
                           [&](qsizetype i) { converted[static_cast<size_t>(i)] = QString::fromUtf8(parts[i]); });
    qsizetype size = 0;
    for (const QString &part : converted)
        size += part.size();
    QString text;
    text.reserve(size);
    for (const QString &part : converted)
        text.append(part);
    return text;
}

} // namespace vellora
