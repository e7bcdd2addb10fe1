#include "http_server.h"

#include "api.h"
#include "api_error.h"
#include "compression.h"
#include "text_util.h"
#include "time_util.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace vellora::server {

namespace {

thread_local std::chrono::steady_clock::time_point t_requestStart;
// Set when the answer must be the connection's last: the request's body was never read, and
// whatever follows in the connection cannot be told apart from it.
thread_local bool t_closeAfterAnswer = false;
// Set once a request reaches routing. One that never does could not be parsed, and its body (if
// any) was never read.
thread_local bool t_routed = false;

// httplib reads a body only for these methods; for any other, the bytes of a body would be taken
// as the next request on the connection.
bool bodyIsRead(const std::string &method)
{
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

bool declaresBody(const httplib::Request &request)
{
    const std::string length = request.get_header_value("Content-Length");
    return request.has_header("Transfer-Encoding") || (!length.empty() && length != "0");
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

// Waits until `fd` is ready for `events` (or has hung up); false when `timeout` passes first.
bool waitFor(int fd, short events, std::chrono::microseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// One accepted connection, read through a small buffer: the request line and headers are read a
// byte at a time.
class ConnectionStream final : public httplib::Stream
{
public:
    ConnectionStream(int fd, std::chrono::microseconds readTimeout, std::chrono::microseconds writeTimeout)
        : m_fd(fd)
        , m_readTimeout(readTimeout)
        , m_writeTimeout(writeTimeout)
    {}

    bool hasBuffered() const { return m_begin < m_end; }

    bool is_readable() const override { return hasBuffered() || waitFor(m_fd, POLLIN, m_readTimeout); }
    bool is_writable() const override { return waitFor(m_fd, POLLOUT, m_writeTimeout); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (!hasBuffered()) {
            if (!waitFor(m_fd, POLLIN, m_readTimeout))
                return -1;
            if (size >= m_buffer.size())
                return receive(ptr, size);
            const ssize_t got = receive(m_buffer.data(), m_buffer.size());
            if (got <= 0)
                return got;
            m_begin = 0;
            m_end = static_cast<std::size_t>(got);
        }
        const std::size_t count = std::min(size, m_end - m_begin);
        std::memcpy(ptr, m_buffer.data() + m_begin, count);
        m_begin += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!waitFor(m_fd, POLLOUT, m_writeTimeout))
            return -1;
        ssize_t sent = 0;
        do
            sent = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getpeername(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            std::tie(ip, port) = addressText(address);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            std::tie(ip, port) = addressText(address);
    }

    socket_t socket() const override { return m_fd; }

private:
    ssize_t receive(char *ptr, size_t size)
    {
        ssize_t got = 0;
        do
            got = ::recv(m_fd, ptr, size, 0);
        while (got < 0 && errno == EINTR);
        return got;
    }

    int m_fd;
    std::chrono::microseconds m_readTimeout;
    std::chrono::microseconds m_writeTimeout;
    std::array<char, 4096> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

// A request's method or decoded path as one line of the log: control characters, "\\" and the bytes
// of malformed UTF-8 are written as \xNN, so no request can forge or break a line.
std::string loggable(std::string_view text)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        std::size_t length = 1;
        if (byte >= 0xC2 && byte <= 0xF4)
            length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (byte >= 0x80 && (length == 1 || !isValidUtf8(text.substr(pos, length)))) {
            length = 1;
        } else if (byte >= 0x80 || (byte >= 0x20 && byte != 0x7F && byte != '\\')) {
            out.append(text.substr(pos, length));
            pos += length;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
        ++pos;
    }
    return out;
}

std::chrono::microseconds timeoutOf(time_t seconds, time_t microseconds)
{
    return std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
}

} // namespace

// httplib's server with its connections run here. Each connection decides on its own thread, between
// requests, whether the server is stopping: then it closes without reading a byte of anything that
// came after. A request whose first bytes have arrived is served to the end, so no request is ever
// cut off half read, and an idle connection never holds the exit back for its keep-alive wait.
class HttpServer::Listener : public httplib::Server
{
public:
    Listener()
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("cannot create the stop pipe");
    }

    ~Listener() override
    {
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    // Wakes every connection waiting for its next request; the byte is never read, so the pipe stays
    // readable for connections that begin to wait later.
    void beginStop()
    {
        if (m_stopping.exchange(true))
            return;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }

private:
    bool process_and_close_socket(socket_t sock) override
    {
        ConnectionStream stream(sock, timeoutOf(read_timeout_sec_, read_timeout_usec_),
                                timeoutOf(write_timeout_sec_, write_timeout_usec_));
        bool ok = false;
        for (std::size_t left = keep_alive_max_count_; left > 0 && awaitRequest(stream); --left) {
            // Once stopping, the answer says "Connection: close" and is the last one.
            const bool last = left == 1 || m_stopping;
            bool closedByClient = false;
            t_closeAfterAnswer = false;
            t_routed = false;
            ok = process_request(stream, last, closedByClient, nullptr);
            if (!ok || closedByClient || last || t_closeAfterAnswer || !t_routed)
                break;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    // True once bytes of the next request are here (or the client hung up, which reading finds out).
    // False when the keep-alive wait runs out first, or when the server stops before anything came.
    bool awaitRequest(const ConnectionStream &stream) const
    {
        if (stream.hasBuffered())
            return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        while (true) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd entries[2] = {{stream.socket(), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            const int ready = ::poll(entries, 2, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready <= 0)
                continue;
            if (entries[0].revents != 0)
                return true;
            if (entries[1].revents != 0)
                return false;
        }
    }

    std::atomic<bool> m_stopping{false};
    int m_wake[2] = {-1, -1};
};

HttpServer::HttpServer(ServerContext &context, const ServerSettings &settings)
    : m_server(std::make_unique<Listener>())
{
    const int threads = settings.threads;
    m_server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    m_server->set_payload_max_length(settings.bodyLimitBytes);
    m_server->set_keep_alive_timeout(settings.keepAliveSeconds);
    m_server->set_keep_alive_max_count(1000);
    m_server->set_tcp_nodelay(true);
    m_server->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                   {"X-Frame-Options", "SAMEORIGIN"},
                                   {"X-XSS-Protection", "1; mode=block"}});

    m_server->set_pre_routing_handler([](const httplib::Request &request, httplib::Response &response) {
        t_requestStart = std::chrono::steady_clock::now();
        t_routed = true;
        if (bodyIsRead(request.method) || !declaresBody(request))
            return httplib::Server::HandlerResponse::Unhandled;
        // A GET (or HEAD, OPTIONS…) with a body: refused, and the connection ends with the answer,
        // so the unread body is never served as a request of its own.
        t_closeAfterAnswer = true;
        response.set_header("Connection", "close");
        sendJson(response, ApiError::badRequest("A request of this method carries no body.").body(), 400);
        return httplib::Server::HandlerResponse::Handled;
    });
    m_server->set_post_routing_handler([](const httplib::Request &request, httplib::Response &response) {
        response.set_header("Vary", "Origin, Accept-Encoding");
        if (request.has_header("Origin"))
            response.set_header("Access-Control-Allow-Origin", "*");
        compressAnswer(request, response);
    });
    m_server->set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (!response.body.empty())
            return;
        const char *message = "Something went wrong while processing your request.";
        switch (response.status) {
        case 404:
            message = "The requested resource wasn't found.";
            break;
        case 405:
            message = "Method not allowed.";
            break;
        case 413:
            message = "Request entity too large.";
            break;
        default:
            break;
        }
        sendJson(response, ApiError(response.status, message).body(), response.status);
    });
    // One line per request: when, who, what and how it ended; never query, headers or bodies.
    m_server->set_logger([](const httplib::Request &request, const httplib::Response &response) {
        const auto elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_requestStart);
        std::fprintf(stderr, "%s %s %s %s %d %.1fms\n", formatIsoDate(nowMs()).c_str(), request.remote_addr.c_str(),
                     loggable(request.method).c_str(), loggable(request.path).c_str(), response.status,
                     elapsed.count());
    });

    m_server->Get("/api/health", [](const httplib::Request &, httplib::Response &response) {
        sendJson(response, {{"code", 200}, {"message", "API is healthy."}, {"data", nlohmann::json::object()}});
    });
    m_server->Options(".*", [](const httplib::Request &request, httplib::Response &response) {
        response.status = 204;
        response.set_header("Access-Control-Allow-Methods", "GET,HEAD,PUT,PATCH,POST,DELETE");
        if (request.has_header("Access-Control-Request-Headers"))
            response.set_header("Access-Control-Allow-Headers",
                                request.get_header_value("Access-Control-Request-Headers"));
    });
    registerRecordRoutes(*m_server, context);
    registerAuthRoutes(*m_server, context);
    registerVelloraRoutes(*m_server, context);
    registerProviderRoutes(*m_server, context);
}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const std::string &host, int port)
{
    if (port == 0)
        return m_server->bind_to_any_port(host);
    return m_server->bind_to_port(host, port) ? port : -1;
}

bool HttpServer::run()
{
    const bool ok = m_server->listen_after_bind();
    m_finished = true;
    return ok;
}

void HttpServer::stop()
{
    m_server->beginStop();
    // httplib's stop only takes once its listening loop runs; until then (a signal right after
    // start-up) it is tried again.
    bool closed = false;
    while (!m_finished) {
        if (!closed && m_server->is_running()) {
            m_server->stop();
            closed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace vellora::server
