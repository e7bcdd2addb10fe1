#include "request_log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace vellora::server {

namespace {

// Written at least this often while lines wait.
constexpr auto kFlushInterval = std::chrono::milliseconds(50);
// Written at once from this much on; beyond the limit, requests wait for the writer.
constexpr std::size_t kWriteAtBytes = 64 * 1024;
constexpr std::size_t kPendingLimit = 4 * 1024 * 1024;

void writeAll(int fd, const std::string &text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere to log: the lines are dropped, the requests go on
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

RequestLog::RequestLog(int fd)
    : m_fd(fd)
    , m_thread([this] { run(); })
{}

RequestLog::~RequestLog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void RequestLog::add(std::string_view line)
{
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [this] { return m_pending.size() < kPendingLimit || m_stopping; });
    const bool first = m_pending.empty();
    m_pending.append(line);
    // The writer sleeps until a batch begins, then gathers for the interval or until it is large.
    if (first || m_pending.size() >= kWriteAtBytes)
        m_wake.notify_one();
}

void RequestLog::run()
{
    std::string batch;
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return !m_pending.empty() || m_stopping; });
        // Lines that come within the interval go out in the same write.
        m_wake.wait_for(lock, kFlushInterval, [this] { return m_pending.size() >= kWriteAtBytes || m_stopping; });
        if (m_pending.empty())
            return; // only when stopping
        batch.clear();
        batch.swap(m_pending);
        lock.unlock();
        writeAll(m_fd, batch);
        lock.lock();
        m_room.notify_all();
    }
}

} // namespace vellora::server
