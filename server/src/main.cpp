#include "server_options.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <thread>

int main(int argc, char **argv)
{
    // SIGTERM and SIGINT are taken by one thread with sigwait (blocked everywhere else), so the
    // shutdown runs outside a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string error;
    const auto options = vellora::server::parseServerOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "vellora-server: " << error << "\n"
                  << "usage: vellora-server [--data <folder>] [--listen <host>:<port>]\n";
        return 2;
    }
    std::filesystem::create_directories(options->dataDir);

    httplib::Server server;
    server.Get("/api/health", [](const httplib::Request &, httplib::Response &response) {
        const nlohmann::json body = {{"code", 200}, {"message", "API is healthy."}, {"data", nlohmann::json::object()}};
        response.set_content(body.dump(), "application/json");
    });

    int port = options->port;
    if (port == 0) {
        port = server.bind_to_any_port(options->host.c_str());
    } else if (!server.bind_to_port(options->host.c_str(), port)) {
        port = -1;
    }
    if (port < 0) {
        std::cerr << "vellora-server: cannot listen on " << options->host << ":" << options->port << "\n";
        return 1;
    }
    std::cout << "listening on " << options->host << ":" << port << std::endl;

    std::atomic<bool> stopping{false};
    std::thread signalWatcher([&server, &stopping, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        stopping = true;
        // stop() lets the requests in flight finish before listen_after_bind() returns.
        server.stop();
    });
    server.listen_after_bind();
    if (!stopping) {
        // listen ended without a signal (socket error): wake the watcher so it can be joined.
        pthread_kill(signalWatcher.native_handle(), SIGTERM);
    }
    signalWatcher.join();
    return 0;
}
