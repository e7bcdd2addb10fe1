#pragma once

#include "request_log.h"
#include "server_context.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace vellora::server {

class ConnectionLimits;

// The HTTP side: the listening socket, the connection limits (in all and per client address), routes,
// body limit, keep-alive, one log line per request, and a stop that lets requests in flight finish
// while idle keep-alive connections are closed at once.
class HttpServer
{
public:
    HttpServer(ServerContext &context, const ServerSettings &settings);
    ~HttpServer();

    // Gives the bound port (a free one for port 0), or -1.
    int bind(const std::string &host, int port);
    // Serves until stop() and every connection has ended; gives false when listening failed.
    bool run();
    // Safe from any thread once run() was called, also while it is still starting; returns once
    // run() has returned.
    void stop();

private:
    class Listener;

    // Accepts the connections waiting, each on a thread of its own or turned away with a 503.
    void acceptWaiting();

    // Outlives the listener, whose connections write to it until they end.
    std::unique_ptr<RequestLog> m_log;
    std::unique_ptr<Listener> m_server;
    std::unique_ptr<ConnectionLimits> m_connections;
    int m_listening = -1;
    std::mutex m_finishMutex;
    std::condition_variable m_finishedChanged;
    bool m_finished = false;
};

} // namespace vellora::server
