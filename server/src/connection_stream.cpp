#include "connection_stream.h"

#include "connection_limits.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <tuple>

namespace vellora::server {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBuffer = 4096;
// A body is read in pieces of up to this size, whatever size httplib asks for.
constexpr std::size_t kBodyReadChunk = 64 * 1024;
// Writes are held back while they add up to at most this much.
constexpr std::size_t kOutputHold = 16 * 1024;

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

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

// The address `name` (getpeername or getsockname) gives for `fd`, asked for once per connection.
void readAddressOnce(int fd, int (*name)(int, sockaddr *, socklen_t *),
                     std::optional<std::pair<std::string, int>> &once, std::string &ip, int &port)
{
    if (!once) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (name(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        once = addressText(address);
    }
    std::tie(ip, port) = *once;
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
                                   std::chrono::microseconds writeTimeout, ReadLimits limits, BodyBudget *budget,
                                   std::string budgetKey)
    : m_fd(fd)
    , m_readTimeout(readTimeout)
    , m_writeTimeout(writeTimeout)
    , m_limits(limits)
    , m_budget(budget)
    , m_budgetKey(std::move(budgetKey))
{
    growBuffer(kReadBuffer);
}

ConnectionStream::~ConnectionStream()
{
    letGoOfBody();
}

void BufferRelease::operator()(char *bytes) const
{
    if (mapped > 0)
        ::munmap(bytes, mapped);
    else
        delete[] bytes;
}

void ConnectionStream::growBuffer(std::size_t capacity)
{
    const std::size_t held = m_end - m_begin;
    if (capacity <= m_capacity) {
        if (m_begin > 0 && held > 0)
            std::memmove(m_buffer.get(), m_buffer.get() + m_begin, held);
    } else {
        capacity = std::max(capacity, held);
        // A body's buffer is mapped untouched: its memory is taken as the bytes come, and given back
        // whole when it goes (glibc would keep a freed one in its arenas, and then later ones too).
        std::unique_ptr<char[], BufferRelease> grown;
        if (capacity > kBodyReadChunk) {
            void *mapped = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED)
                throw std::bad_alloc();
            grown = std::unique_ptr<char[], BufferRelease>(static_cast<char *>(mapped), BufferRelease{capacity});
        } else {
            grown = std::unique_ptr<char[], BufferRelease>(new char[capacity], BufferRelease{});
        }
        if (held > 0)
            std::memcpy(grown.get(), m_buffer.get() + m_begin, held);
        m_buffer = std::move(grown);
        m_capacity = capacity;
    }
    m_begin = 0;
    m_end = held;
}

void ConnectionStream::letGoOfBody()
{
    if (m_reserved > 0) {
        m_budget->release(m_budgetKey, m_reserved);
        m_reserved = 0;
    }
    if (m_capacity > kBodyReadChunk) {
        m_capacity = 0;
        growBuffer(kReadBuffer);
    }
}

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

bool ConnectionStream::endRequest()
{
    m_deadline.reset();
    m_inHead = false;
    letGoOfBody();
    return flush();
}

bool ConnectionStream::flush() const
{
    return m_out.empty() || sendAll(nullptr, 0);
}

bool ConnectionStream::sendAll(const char *ptr, std::size_t size) const
{
    if (m_writeFailed)
        return false;
    std::size_t outSent = 0;
    std::size_t sent = 0;
    while (outSent < m_out.size() || sent < size) {
        iovec parts[2];
        int count = 0;
        if (outSent < m_out.size())
            parts[count++] = {m_out.data() + outSent, m_out.size() - outSent};
        if (sent < size)
            parts[count++] = {const_cast<char *>(ptr) + sent, size - sent};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (wouldBlock() && waitFor(m_fd, POLLOUT, m_writeTimeout))
                continue;
            m_writeFailed = true;
            m_out.clear();
            return false;
        }
        auto left = static_cast<std::size_t>(n);
        const std::size_t fromOut = std::min(left, m_out.size() - outSent);
        outSent += fromOut;
        sent += left - fromOut;
    }
    m_out.clear();
    return true;
}

ConnectionStream::BodyRead ConnectionStream::prefetchBody()
{
    const std::size_t wanted = m_bodyLeft.value_or(0);
    if (m_end - m_begin >= wanted)
        return BodyRead::Complete;
    if (wanted > kBodyReadChunk) {
        // Room for the whole body first, or none of it is read: no body waits while holding some.
        if (m_budget && m_reserved == 0) {
            if (!m_budget->reserve(m_budgetKey, wanted, m_deadline.value_or(Clock::now())))
                return BodyRead::NoRoom;
            m_reserved = wanted;
        }
        // One buffer of the body's size, whose memory is taken only as the bytes come.
        growBuffer(wanted);
    } else {
        growBuffer(std::max(m_capacity, wanted));
    }
    while (m_end < wanted) {
        const ssize_t got = receiveSome(m_buffer.get() + m_end, m_capacity - m_end);
        if (got <= 0)
            return BodyRead::Failed;
        m_end += static_cast<std::size_t>(got);
    }
    return BodyRead::Complete;
}

bool ConnectionStream::waitReadable() const
{
    return hasBuffered() || waitForSocket();
}

bool ConnectionStream::waitForSocket() const
{
    if (!flush())
        return false;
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
        std::memcpy(ptr, m_buffer.get() + m_begin, static_cast<std::size_t>(got));
        m_begin += static_cast<std::size_t>(got);
    } else {
        // A body is taken in large pieces, however small the pieces httplib asks for.
        const std::size_t piece = m_bodyLeft ? std::clamp(*m_bodyLeft, kReadBuffer, kBodyReadChunk) : kReadBuffer;
        if (size >= piece) {
            got = receiveSome(ptr, size);
        } else {
            m_begin = 0;
            m_end = 0;
            growBuffer(piece);
            const ssize_t filled = receiveSome(m_buffer.get(), m_capacity);
            if (filled <= 0)
                return filled;
            m_end = static_cast<std::size_t>(filled);
            got = static_cast<ssize_t>(std::min(size, m_end));
            std::memcpy(ptr, m_buffer.get(), static_cast<std::size_t>(got));
            m_begin = static_cast<std::size_t>(got);
        }
        if (got <= 0)
            return got;
    }
    if (m_bodyLeft) {
        *m_bodyLeft -= static_cast<std::size_t>(got);
        // httplib holds the whole body now: the read-ahead copy goes at once.
        if (*m_bodyLeft == 0)
            letGoOfBody();
    } else if (m_inHead)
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
    if (m_writeFailed)
        return -1;
    if (m_out.size() + size <= kOutputHold) {
        m_out.append(ptr, size);
    } else if (!sendAll(ptr, size)) {
        return -1;
    }
    m_written += size;
    return static_cast<ssize_t>(size);
}

ssize_t ConnectionStream::receive(char *ptr, size_t size)
{
    ssize_t got = 0;
    do
        got = ::recv(m_fd, ptr, size, 0);
    while (got < 0 && errno == EINTR);
    return got;
}

ssize_t ConnectionStream::receiveSome(char *ptr, size_t size)
{
    // The deadline holds whether or not bytes are waiting.
    if (m_deadline && Clock::now() >= *m_deadline) {
        m_fault = Fault::Timeout;
        return -1;
    }
    ssize_t got = 0;
    do
        got = ::recv(m_fd, ptr, size, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    if (got >= 0 || !wouldBlock())
        return got;
    // More of the request is on its way. A client that keeps Nagle's algorithm (Qt's network access
    // does) holds back its last small piece until what it sent is acknowledged, while Linux delays
    // that acknowledgement up to 40 ms hoping to send it with an answer: send it now. Not a TCP
    // socket (as in tests): nothing to do.
    const int now = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &now, sizeof now);
    if (!waitForSocket())
        return -1;
    return receive(ptr, size);
}

void ConnectionStream::get_remote_ip_and_port(std::string &ip, int &port) const
{
    readAddressOnce(m_fd, ::getpeername, m_remote, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string &ip, int &port) const
{
    readAddressOnce(m_fd, ::getsockname, m_local, ip, port);
}

} // namespace vellora::server
