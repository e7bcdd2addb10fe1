#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vellora::server {

class BodyBudget;

// Frees a connection's buffer: a large one is mapped on its own (`mapped` bytes), so its memory goes
// back to the system when it is let go.
struct BufferRelease
{
    std::size_t mapped = 0;
    void operator()(char *bytes) const;
};

// What one request may take while it is read: the request line and headers together, the number of
// header lines, and the time from its first byte until the last byte of its body.
struct ReadLimits
{
    std::size_t headBytes = 64 * 1024;
    std::size_t headerCount = 100;
    std::chrono::seconds readTime{60};
};

// One accepted connection as httplib reads and writes it. httplib itself bounds neither the size of
// a request's head nor the time a request may take to arrive, and it reads a body until the peer
// closes when no length is given; here every request is framed and bounded instead:
// - the head (read by httplib a byte at a time through a small buffer) may hold `headBytes` bytes
//   and `headerCount` header lines, else reading fails with HeadTooLarge;
// - from its first byte the request must have arrived by the deadline, else reading fails with
//   Timeout (a peer that sends a byte now and then never outlasts it);
// - once the head is read, reads end after the body's length (none: an empty body), so what
//   follows is never taken for the body, nor the body for the next request.
// Small writes are held back and go out together (an answer's head and body in one segment) before
// the stream waits for the peer, when the request ends, or on `flush`.
class ConnectionStream final : public httplib::Stream
{
public:
    enum class Fault { None, HeadTooLarge, Timeout };
    enum class BodyRead { Complete, Failed, NoRoom };

    // Bodies over 64 KiB are read ahead only with room in `budget` (when given), reserved under the
    // client address `budgetKey`.
    ConnectionStream(int fd, std::chrono::microseconds readTimeout, std::chrono::microseconds writeTimeout,
                     ReadLimits limits, BodyBudget *budget = nullptr, std::string budgetKey = {});
    ~ConnectionStream() override;
    ConnectionStream(const ConnectionStream &) = delete;
    ConnectionStream &operator=(const ConnectionStream &) = delete;

    bool hasBuffered() const { return m_begin < m_end; }

    // A new request whose first bytes are here (or expected now).
    void beginRequest();
    // The head is read; the body has `length` bytes.
    void beginBody(std::size_t length);
    // Reads the rest of the body into the buffer: Failed when the deadline passed or the peer closed,
    // NoRoom when a large body found no room in the budget by the deadline. A large body's memory is
    // taken only as its bytes come, and let go (with its room) once it has been read out.
    BodyRead prefetchBody();
    // Whether the body was read to its end (no body counts as read).
    bool bodyConsumed() const { return !m_bodyLeft || *m_bodyLeft == 0; }
    // The request is answered: no deadline until the next one begins, and what a large body held is
    // let go. False when what was held back could not be sent.
    bool endRequest();
    // Sends what was held back; false when the peer cannot take it.
    bool flush() const;

    Fault fault() const { return m_fault; }
    // Bytes written since the request began.
    std::size_t written() const { return m_written; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    socket_t socket() const override { return m_fd; }

private:
    bool waitReadable() const;
    // Waits for bytes from the peer (whatever is buffered), within the read timeout and the deadline.
    bool waitForSocket() const;
    ssize_t receive(char *ptr, size_t size);
    // Takes what has arrived, and waits only when nothing has: one call where most reads would
    // otherwise take two.
    ssize_t receiveSome(char *ptr, size_t size);
    // Sends the held-back bytes and then `size` bytes at `ptr`, waiting while the peer's window is full.
    bool sendAll(const char *ptr, std::size_t size) const;
    void countHead(const char *data, std::size_t size);
    // Makes room for `capacity` bytes, keeping what is buffered; the new room is left untouched.
    void growBuffer(std::size_t capacity);
    // Gives back a large body's room in the budget and its buffer, keeping what came after it.
    void letGoOfBody();

    int m_fd;
    std::chrono::microseconds m_readTimeout;
    std::chrono::microseconds m_writeTimeout;
    ReadLimits m_limits;
    std::unique_ptr<char[], BufferRelease> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    BodyBudget *m_budget;
    std::string m_budgetKey;
    std::size_t m_reserved = 0;

    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_inHead = false;
    std::size_t m_headBytes = 0;
    std::size_t m_headLines = 0;
    std::optional<std::size_t> m_bodyLeft;
    mutable Fault m_fault = Fault::None;
    std::size_t m_written = 0;
    // Held-back output; any wait for the peer sends it first, hence mutable.
    mutable std::string m_out;
    mutable bool m_writeFailed = false;
    // The peer and local addresses do not change while the connection lasts.
    mutable std::optional<std::pair<std::string, int>> m_remote;
    mutable std::optional<std::pair<std::string, int>> m_local;
};

// Waits until `fd` is ready for `events` (or has hung up); false when `timeout` passes first.
bool waitFor(int fd, short events, std::chrono::microseconds timeout);

// Ends a connection whose peer may still be sending (a request refused before its body was read):
// closing with unread bytes would reset the connection and could destroy the answer before the
// peer reads it, so the sending side is closed first and what still comes is read and dropped
// for a short while.
void closeAfterDraining(int fd);

} // namespace vellora::server
