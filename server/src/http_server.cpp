#include "http_server.h"

#include "api.h"
#include "api_error.h"
#include "compression.h"
#include "connection_limits.h"
#include "connection_stream.h"
#include "request_turns.h"
#include "text_util.h"
#include "time_util.h"

#include <httplib.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace vellora::server {

namespace {

thread_local std::chrono::steady_clock::time_point t_requestStart;
// Set when the answer must be the connection's last: the request's body was never read, and
// whatever follows in the connection cannot be told apart from it.
thread_local bool t_closeAfterAnswer = false;
// Set once a request reaches routing. One that never does could not be parsed, and its body (if
// any) was never read.
thread_local bool t_routed = false;
// The connection this thread serves.
thread_local ConnectionStream *t_stream = nullptr;

// httplib reads a body only for these methods; for any other, the bytes of a body would be taken
// as the next request on the connection.
bool bodyIsRead(const std::string &method)
{
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

struct Refusal
{
    int status;
    const char *message;
};

std::string trimmedLower(std::string text)
{
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : asciiLower(text.substr(first, last - first + 1));
}

// Whether a request is refused before its body is read; otherwise `length` is the body's length.
// Only a body whose size the head tells, and which arrives as it will be used, is ever read: a
// chunked body can be endless, and a compressed one can inflate far past the limit.
std::optional<Refusal> refusalOf(const httplib::Request &request, std::size_t bodyLimit, std::size_t &length)
{
    length = 0;
    if (request.has_header("Transfer-Encoding"))
        return Refusal{411, "A request body needs a Content-Length."};
    if (request.get_header_value_count("Content-Length") > 1)
        return Refusal{400, "Invalid Content-Length."};
    if (request.has_header("Content-Length")) {
        const std::string text = request.get_header_value("Content-Length");
        if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
            return Refusal{400, "Invalid Content-Length."};
        length = static_cast<std::size_t>(std::stoull(text));
    }
    if (length == 0)
        return std::nullopt;
    for (std::size_t i = 0; i < request.get_header_value_count("Content-Encoding"); ++i) {
        if (trimmedLower(request.get_header_value("Content-Encoding", i)) != "identity")
            return Refusal{415, "Compressed request bodies are not accepted."};
    }
    if (length > bodyLimit)
        return Refusal{413, "Request entity too large."};
    // A GET (or HEAD, OPTIONS…) with a body: httplib would leave the body unread.
    if (!bodyIsRead(request.method))
        return Refusal{400, "A request of this method carries no body."};
    return std::nullopt;
}

// The answer ends the connection: whatever follows it in the connection cannot be told apart from
// a request.
void refuse(httplib::Response &response, int status, const char *message)
{
    t_closeAfterAnswer = true;
    response.set_header("Connection", "close");
    sendJson(response, ApiError(status, message).body(), status);
}

Refusal refusalOf(ConnectionStream::Fault fault)
{
    return fault == ConnectionStream::Fault::Timeout ? Refusal{408, "The request took too long to arrive."}
                                                     : Refusal{431, "Request header fields too large."};
}

void writeAll(ConnectionStream &stream, const std::string &text)
{
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = stream.write(text.data() + sent, text.size() - sent);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

// The answer to a request whose very first line could not be read: httplib gives up on it silently.
void answerUnreadable(ConnectionStream &stream, RequestLog &log)
{
    const Refusal refusal = refusalOf(stream.fault());
    const std::string body = ApiError(refusal.status, refusal.message).body().dump();
    const char *reason = refusal.status == 408 ? "Request Timeout" : "Request Header Fields Too Large";
    writeAll(stream, "HTTP/1.1 " + std::to_string(refusal.status) + " " + reason + "\r\nContent-Type: "
                         + kJsonContentType + "\r\nContent-Length: " + std::to_string(body.size())
                         + "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + body);
    std::string ip;
    int port = 0;
    stream.get_remote_ip_and_port(ip, port);
    log.add(formatIsoDate(nowMs()) + " " + ip + " - - " + std::to_string(refusal.status) + "\n");
}

// A request's method or decoded path as one line of the log: control characters, "\\" and the bytes
// of malformed UTF-8 are written as \xNN, so no request can forge or break a line.
void appendLoggable(std::string &out, std::string_view text)
{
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
}

// "<when> <address> <method> <path> <status> <elapsed>ms", built without a format string.
void appendRequestLine(std::string &line, const httplib::Request &request, int status, double elapsedMs)
{
    line += formatIsoDate(nowMs());
    line += ' ';
    line += request.remote_addr;
    line += ' ';
    appendLoggable(line, request.method);
    line += ' ';
    appendLoggable(line, request.path);
    line += ' ';
    char number[32];
    auto end = std::to_chars(number, number + sizeof number, status).ptr;
    line.append(number, end);
    line += ' ';
    end = std::to_chars(number, number + sizeof number, elapsedMs, std::chars_format::fixed, 1).ptr;
    line.append(number, end);
    line += "ms\n";
}

std::chrono::microseconds timeoutOf(time_t seconds, time_t microseconds)
{
    return std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
}

// A connection's thread, woken by its peer or by a committed write, waits for the running thread's
// turn to end instead of taking its CPU at once: the writes of all requests are committed by one
// thread, and every wake-up that cut into it held up the whole queue.
void yieldOnWakeUp()
{
    const sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &normal);
}

// The answer to a connection beyond the limits, sent from the listening thread without waiting: a
// peer that does not read it loses it.
void turnAway(int fd, const char *message)
{
    const std::string body = ApiError(503, message).body().dump();
    const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + std::string(kJsonContentType)
                               + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n"
                               + body;
    [[maybe_unused]] const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

} // namespace

// httplib's request handling, with the connections accepted and run here: a thread per connection.
// Each connection decides on its own thread, between requests, whether the server is stopping: then
// it closes without reading a byte of anything that came after. A request whose first bytes have
// arrived is served to the end, so no request is ever cut off half read, and an idle connection never
// holds the exit back for its keep-alive wait. A request takes its turn among the requests being
// handled once it has arrived whole, and gives it back before its answer is written.
class HttpServer::Listener : public httplib::Server
{
public:
    Listener(const ServerSettings &settings, RequestLog &log)
        : m_limits{settings.headerLimitBytes, settings.headerCountLimit,
                   std::chrono::seconds(settings.requestReadSeconds)}
        , m_turns(settings.threads)
        // Large bodies read ahead hold at most what the requests handled at once could, and one
        // client address a quarter of that.
        , m_bodies(static_cast<std::size_t>(settings.threads) * settings.bodyLimitBytes,
                   std::max(static_cast<std::size_t>(settings.threads) * settings.bodyLimitBytes / 4,
                            settings.bodyLimitBytes))
        , m_log(log)
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("cannot create the stop pipe");
    }

    ~Listener() override
    {
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    // Wakes the listening loop and every connection waiting for its next request; the byte is never
    // read, so the pipe stays readable for connections that begin to wait later.
    void beginStop()
    {
        if (m_stopping.exchange(true))
            return;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }

    bool stopping() const { return m_stopping; }
    int wakeFd() const { return m_wake[0]; }
    RequestTurns &turns() { return m_turns; }

    // Serves the requests of one accepted connection from the client address `address` (as
    // ConnectionLimits keys it), then closes it.
    void serve(int sock, const std::string &address)
    {
        ConnectionStream stream(sock, timeoutOf(read_timeout_sec_, read_timeout_usec_),
                                timeoutOf(write_timeout_sec_, write_timeout_usec_), m_limits, &m_bodies, address);
        t_stream = &stream;
        bool drain = false;
        for (std::size_t left = keep_alive_max_count_; left > 0 && awaitRequest(stream); --left) {
            // Once stopping, the answer says "Connection: close" and is the last one.
            const bool last = left == 1 || m_stopping;
            bool closedByClient = false;
            t_closeAfterAnswer = false;
            t_routed = false;
            t_requestStart = std::chrono::steady_clock::now();
            stream.beginRequest();
            bool ok = process_request(stream, last, closedByClient, nullptr);
            m_turns.release();
            if (stream.fault() != ConnectionStream::Fault::None && stream.written() == 0)
                answerUnreadable(stream, m_log);
            if (!stream.endRequest())
                ok = false;
            // An answer given before the request was read to its end: what is still on its way is
            // dropped, not read as a request.
            if (stream.fault() != ConnectionStream::Fault::None || t_closeAfterAnswer || !t_routed
                || !stream.bodyConsumed()) {
                drain = true;
                break;
            }
            if (!ok || closedByClient || last)
                break;
        }
        t_stream = nullptr;
        stream.flush();
        if (drain) {
            closeAfterDraining(sock);
        } else {
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
        }
    }

private:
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

    ReadLimits m_limits;
    RequestTurns m_turns;
    BodyBudget m_bodies;
    RequestLog &m_log;
    std::atomic<bool> m_stopping{false};
    int m_wake[2] = {-1, -1};
};

HttpServer::HttpServer(ServerContext &context, const ServerSettings &settings)
    : m_log(std::make_unique<RequestLog>())
    , m_server(std::make_unique<Listener>(settings, *m_log))
    , m_connections(std::make_unique<ConnectionLimits>(static_cast<std::size_t>(settings.connectionLimit),
                                                       static_cast<std::size_t>(settings.connectionLimitPerAddress),
                                                       settings.trustedProxies))
{
    m_server->set_payload_max_length(settings.bodyLimitBytes);
    m_server->set_keep_alive_timeout(settings.keepAliveSeconds);
    m_server->set_keep_alive_max_count(1000);
    m_server->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                   {"X-Frame-Options", "SAMEORIGIN"},
                                   {"X-XSS-Protection", "1; mode=block"}});

    const std::size_t bodyLimit = settings.bodyLimitBytes;
    // A client that asks before sending its body hears the refusal instead of "100 Continue".
    m_server->set_expect_100_continue_handler(
        [bodyLimit](const httplib::Request &request, httplib::Response &response) {
            std::size_t length = 0;
            if (const auto refusal = refusalOf(request, bodyLimit, length)) {
                refuse(response, refusal->status, refusal->message);
                return refusal->status;
            }
            return 100;
        });
    Listener *listener = m_server.get();
    m_server->set_pre_routing_handler(
        [bodyLimit, listener](const httplib::Request &request, httplib::Response &response) {
            t_routed = true;
            std::size_t length = 0;
            if (const auto refusal = refusalOf(request, bodyLimit, length)) {
                refuse(response, refusal->status, refusal->message);
                return httplib::Server::HandlerResponse::Handled;
            }
            // The whole body arrives before the request takes its turn: a peer that sends slowly holds none.
            t_stream->beginBody(length);
            switch (t_stream->prefetchBody()) {
            case ConnectionStream::BodyRead::Complete:
                break;
            case ConnectionStream::BodyRead::NoRoom:
                refuse(response, 503, "Too many large requests are arriving at once; try again.");
                return httplib::Server::HandlerResponse::Handled;
            case ConnectionStream::BodyRead::Failed: {
                const Refusal late = refusalOf(ConnectionStream::Fault::Timeout);
                refuse(response, late.status, late.message);
                return httplib::Server::HandlerResponse::Handled;
            }
            }
            listener->turns().take();
            return httplib::Server::HandlerResponse::Unhandled;
        });
    // The last step before the answer is written, for every answer: a peer that reads slowly holds
    // no turn either.
    m_server->set_post_routing_handler([listener](const httplib::Request &request, httplib::Response &response) {
        response.set_header("Vary", "Origin, Accept-Encoding");
        if (request.has_header("Origin"))
            response.set_header("Access-Control-Allow-Origin", "*");
        compressAnswer(request, response);
        listener->turns().release();
    });
    m_server->set_error_handler([](const httplib::Request &, httplib::Response &response) {
        // httplib answers a head it could not read with a bare 400: say why.
        if (t_stream && t_stream->fault() != ConnectionStream::Fault::None) {
            const Refusal refusal = refusalOf(t_stream->fault());
            refuse(response, refusal.status, refusal.message);
            return;
        }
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
    RequestLog *log = m_log.get();
    m_server->set_logger([log](const httplib::Request &request, const httplib::Response &response) {
        // The answer is complete: it goes out before the line is made.
        if (t_stream)
            t_stream->flush();
        const auto elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_requestStart);
        thread_local std::string line;
        line.clear();
        appendRequestLine(line, request, response.status, elapsed.count());
        log->add(line);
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
    registerBatchRoute(*m_server, context);
    registerAuthRoutes(*m_server, context);
    registerVelloraRoutes(*m_server, context);
    registerProviderRoutes(*m_server, context);
}

HttpServer::~HttpServer()
{
    if (m_listening >= 0)
        ::close(m_listening);
}

int HttpServer::bind(const std::string &host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (const addrinfo *candidate = found; candidate && fd < 0; candidate = candidate->ai_next) {
        fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      candidate->ai_protocol);
        if (fd < 0)
            continue;
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // A burst of new connections (each served by a thread of its own) must not overflow the backlog.
        if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        return -1;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
        ::close(fd);
        return -1;
    }
    m_listening = fd;
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 *>(&bound)->sin6_port
                                             : reinterpret_cast<const sockaddr_in *>(&bound)->sin_port);
}

bool HttpServer::run()
{
    bool ok = m_listening >= 0;
    while (ok && !m_server->stopping()) {
        pollfd entries[2] = {{m_listening, POLLIN, 0}, {m_server->wakeFd(), POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            ok = errno == EINTR;
            continue;
        }
        if (entries[1].revents != 0)
            break;
        if (entries[0].revents & (POLLERR | POLLNVAL)) {
            ok = false;
            break;
        }
        acceptWaiting();
    }
    // From here the port refuses new connections; those accepted are served to their end.
    if (m_listening >= 0) {
        ::close(m_listening);
        m_listening = -1;
    }
    m_connections->waitUntilEmpty();
    {
        std::lock_guard lock(m_finishMutex);
        m_finished = true;
    }
    m_finishedChanged.notify_all();
    return ok || m_server->stopping();
}

void HttpServer::acceptWaiting()
{
    while (true) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_listening, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the waiting connection stays queued while others end.
            if (errno == EMFILE || errno == ENFILE)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        std::string key;
        const auto admission = m_connections->enter(peer, key);
        if (admission != ConnectionLimits::Admission::Admitted) {
            turnAway(fd, admission == ConnectionLimits::Admission::TooMany ? "Too many connections."
                                                                           : "Too many connections from this address.");
            continue;
        }
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        try {
            std::thread([listener = m_server.get(), connections = m_connections.get(), fd, key] {
                yieldOnWakeUp();
                listener->serve(fd, key);
                connections->leave(key);
            }).detach();
        } catch (const std::system_error &) {
            m_connections->leave(key);
            turnAway(fd, "Too many connections.");
        }
    }
}

void HttpServer::stop()
{
    m_server->beginStop();
    std::unique_lock lock(m_finishMutex);
    m_finishedChanged.wait(lock, [this] { return m_finished; });
}

} // namespace vellora::server
