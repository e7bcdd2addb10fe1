#pragma once

#include "server_context.h"

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace vellora::server {

// The HTTP side: routes, body limit, keep-alive, one log line per request, and a stop that lets
// requests in flight finish while idle keep-alive connections are closed at once.
class HttpServer
{
public:
    HttpServer(ServerContext &context, const ServerSettings &settings);

    // Gives the bound port (a free one for port 0), or -1.
    int bind(const std::string &host, int port);
    // Serves until stop(); gives false when listening failed.
    bool run();
    // Safe from any thread; returns once run() has returned.
    void stop();

private:
    void sweepIdleConnections();

    httplib::Server m_server;
    int m_port = -1;
    std::atomic<bool> m_running{false};
    std::mutex m_busyMutex;
    // Connections (peer address and port) whose request is being read or answered.
    std::map<std::pair<std::string, int>, int> m_busy;
};

} // namespace vellora::server
