#include "connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

namespace vellora::server {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBuffer = 4096;

std::pair<std::string, int> addressText(const sockaddr_storage &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return {text, ntohs(v4->sin_port)};
    }
    if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return {text, ntohs(v6->sin6_port)};
    }
    return {};
}

} // namespace

bool waitFor(int fd, short events, std::chrono::microseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

void closeAfterDraining(int fd)
{
    constexpr std::size_t kDrainBytes = 1024 * 1024;
    const auto until = Clock::now() + std::chrono::seconds(2);
    ::shutdown(fd, SHUT_WR);
    char sink[16 * 1024];
    std::size_t drained = 0;
    while (drained < kDrainBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
        if (left.count() <= 0 || !waitFor(fd, POLLIN, left))
            break;
        const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
        if (got <= 0 && !(got < 0 && errno == EINTR))
            break;
        drained += static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    }
    ::close(fd);
}

ConnectionStream::ConnectionStream(int fd, std::chrono::microseconds readTimeout,
                                   std::chrono::microseconds writeTimeout, ReadLimits limits)
    : m_fd(fd)
    , m_readTimeout(readTimeout)
    , m_writeTimeout(writeTimeout)
    , m_limits(limits)
    , m_buffer(kReadBuffer)
{}

void ConnectionStream::beginRequest()
{
    m_deadline = Clock::now() + m_limits.readTime;
    m_inHead = true;
    m_headBytes = 0;
    m_headLines = 0;
    m_bodyLeft.reset();
    m_fault = Fault::None;
    m_written = 0;
}

void ConnectionStream::beginBody(std::size_t length)
{
    m_inHead = false;
    m_bodyLeft = length;
}

void ConnectionStream::endRequest()
{
    m_deadline.reset();
    m_inHead = false;
}

bool ConnectionStream::prefetchBody()
{
    const std::size_t wanted = m_bodyLeft.value_or(0);
    if (m_end - m_begin >= wanted)
        return true;
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_buffer.size() < wanted)
        m_buffer.resize(wanted);
    while (m_end < wanted) {
        if (!waitForSocket())
            return false;
        const ssize_t got = receive(m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (got <= 0)
            return false;
        m_end += static_cast<std::size_t>(got);
    }
    return true;
}

bool ConnectionStream::waitReadable() const
{
    return hasBuffered() || waitForSocket();
}

bool ConnectionStream::waitForSocket() const
{
    auto timeout = m_readTimeout;
    if (m_deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*m_deadline - Clock::now());
        if (left.count() <= 0) {
            m_fault = Fault::Timeout;
            return false;
        }
        timeout = std::min(timeout, left);
    }
    if (waitFor(m_fd, POLLIN, timeout))
        return true;
    if (m_deadline && Clock::now() >= *m_deadline)
        m_fault = Fault::Timeout;
    return false;
}

bool ConnectionStream::is_readable() const
{
    return waitReadable();
}

bool ConnectionStream::is_writable() const
{
    return waitFor(m_fd, POLLOUT, m_writeTimeout);
}

ssize_t ConnectionStream::read(char *ptr, size_t size)
{
    if (m_fault != Fault::None)
        return -1;
    if (m_bodyLeft) {
        if (*m_bodyLeft == 0)
            return 0;
        size = std::min(size, *m_bodyLeft);
    }
    ssize_t got = 0;
    if (hasBuffered()) {
        got = static_cast<ssize_t>(std::min(size, m_end - m_begin));
        std::memcpy(ptr, m_buffer.data() + m_begin, static_cast<std::size_t>(got));
        m_begin += static_cast<std::size_t>(got);
    } else {
        if (!waitReadable())
            return -1;
        if (size >= kReadBuffer) {
            got = receive(ptr, size);
        } else {
            m_begin = 0;
            const ssize_t filled = receive(m_buffer.data(), m_buffer.size());
            if (filled <= 0)
                return filled;
            m_end = static_cast<std::size_t>(filled);
            got = static_cast<ssize_t>(std::min(size, m_end));
            std::memcpy(ptr, m_buffer.data(), static_cast<std::size_t>(got));
            m_begin = static_cast<std::size_t>(got);
        }
        if (got <= 0)
            return got;
    }
    if (m_bodyLeft)
        *m_bodyLeft -= static_cast<std::size_t>(got);
    else if (m_inHead)
        countHead(ptr, static_cast<std::size_t>(got));
    return m_fault == Fault::None ? got : -1;
}

void ConnectionStream::countHead(const char *data, std::size_t size)
{
    m_headBytes += size;
    m_headLines += static_cast<std::size_t>(std::count(data, data + size, '\n'));
    // The request line and the blank line that ends the head come beside the header lines.
    if (m_headBytes > m_limits.headBytes || m_headLines > m_limits.headerCount + 2)
        m_fault = Fault::HeadTooLarge;
}

ssize_t ConnectionStream::write(const char *ptr, size_t size)
{
    if (!waitFor(m_fd, POLLOUT, m_writeTimeout))
        return -1;
    ssize_t sent = 0;
    do
        sent = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent > 0)
        m_written += static_cast<std::size_t>(sent);
    return sent;
}

ssize_t ConnectionStream::receive(char *ptr, size_t size)
{
    ssize_t got = 0;
    do
        got = ::recv(m_fd, ptr, size, 0);
    while (got < 0 && errno == EINTR);
    return got;
}

void ConnectionStream::get_remote_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        std::tie(ip, port) = addressText(address);
}

void ConnectionStream::get_local_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        std::tie(ip, port) = addressText(address);
}

} // namespace vellora::server
