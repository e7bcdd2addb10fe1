#include "http_server.h"

#include "api.h"
#include "api_error.h"
#include "time_util.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace vellora::server {

namespace {

thread_local std::chrono::steady_clock::time_point t_requestStart;

std::pair<std::string, int> peerOf(const sockaddr_storage &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return {text, ntohs(v4->sin_port)};
    }
    const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return {text, ntohs(v6->sin6_port)};
}

int localPortOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || (address.ss_family != AF_INET && address.ss_family != AF_INET6))
        return -1;
    return peerOf(address).second;
}

} // namespace

HttpServer::HttpServer(ServerContext &context, const ServerSettings &settings)
{
    const int threads = settings.threads;
    m_server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    m_server.set_payload_max_length(settings.bodyLimitBytes);
    m_server.set_keep_alive_timeout(settings.keepAliveSeconds);
    m_server.set_keep_alive_max_count(1000);
    m_server.set_tcp_nodelay(true);
    m_server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                  {"X-Frame-Options", "SAMEORIGIN"},
                                  {"X-XSS-Protection", "1; mode=block"}});

    m_server.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &) {
        t_requestStart = std::chrono::steady_clock::now();
        std::lock_guard lock(m_busyMutex);
        ++m_busy[{request.remote_addr, request.remote_port}];
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_server.set_post_routing_handler([](const httplib::Request &request, httplib::Response &response) {
        response.set_header("Vary", "Origin");
        if (request.has_header("Origin"))
            response.set_header("Access-Control-Allow-Origin", "*");
    });
    m_server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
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
    m_server.set_logger([this](const httplib::Request &request, const httplib::Response &response) {
        const auto elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_requestStart);
        std::fprintf(stderr, "%s %s %s %s %d %.1fms\n", formatIsoDate(nowMs()).c_str(), request.remote_addr.c_str(),
                     request.method.c_str(), request.path.c_str(), response.status, elapsed.count());
        std::lock_guard lock(m_busyMutex);
        const auto key = std::make_pair(request.remote_addr, request.remote_port);
        if (auto found = m_busy.find(key); found != m_busy.end() && --found->second <= 0)
            m_busy.erase(found);
    });

    m_server.Get("/api/health", [](const httplib::Request &, httplib::Response &response) {
        sendJson(response, {{"code", 200}, {"message", "API is healthy."}, {"data", nlohmann::json::object()}});
    });
    m_server.Options(".*", [](const httplib::Request &request, httplib::Response &response) {
        response.status = 204;
        response.set_header("Access-Control-Allow-Methods", "GET,HEAD,PUT,PATCH,POST,DELETE");
        if (request.has_header("Access-Control-Request-Headers"))
            response.set_header("Access-Control-Allow-Headers",
                                request.get_header_value("Access-Control-Request-Headers"));
    });
    registerRecordRoutes(m_server, context);
    registerAuthRoutes(m_server, context);
    registerVelloraRoutes(m_server, context);
}

int HttpServer::bind(const std::string &host, int port)
{
    if (port == 0)
        m_port = m_server.bind_to_any_port(host);
    else
        m_port = m_server.bind_to_port(host, port) ? port : -1;
    return m_port;
}

bool HttpServer::run()
{
    m_running = true;
    const bool ok = m_server.listen_after_bind();
    m_running = false;
    return ok;
}

void HttpServer::stop()
{
    // No new connections from here on; a connection that finishes its request then closes.
    m_server.stop();
    while (m_running) {
        sweepIdleConnections();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A connection between requests would otherwise sit out its keep-alive wait. Its read side is shut,
// so the wait ends at once; a connection with a request under way, or with bytes of the next one
// already arrived, is left to finish.
void HttpServer::sweepIdleConnections()
{
    DIR *folder = opendir("/proc/self/fd");
    if (!folder)
        return;
    while (const dirent *entry = readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(folder) || localPortOf(fd) != m_port)
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue;
        int pending = 0;
        if (ioctl(fd, FIONREAD, &pending) != 0 || pending > 0)
            continue;
        {
            std::lock_guard lock(m_busyMutex);
            if (m_busy.count(peerOf(peer)))
                continue;
        }
        shutdown(fd, SHUT_RD);
    }
    closedir(folder);
}

} // namespace vellora::server
