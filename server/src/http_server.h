#pragma once

#include "request_log.h"
#include "server_context.h"

#include <atomic>
#include <memory>
#include <string>

namespace vellora::server {

// The HTTP side: routes, body limit, keep-alive, one log line per request, and a stop that lets
// requests in flight finish while idle keep-alive connections are closed at once.
class HttpServer
{
public:
    HttpServer(ServerContext &context, const ServerSettings &settings);
    ~HttpServer();

    // Gives the bound port (a free one for port 0), or -1.
    int bind(const std::string &host, int port);
    // Serves until stop(); gives false when listening failed.
    bool run();
    // Safe from any thread, also while run() is still starting; returns once run() has returned.
    void stop();

private:
    class Listener;

    // Outlives the listener, whose connections write to it until they end.
    std::unique_ptr<RequestLog> m_log;
    std::unique_ptr<Listener> m_server;
    std::atomic<bool> m_finished{false};
};

} // namespace vellora::server
