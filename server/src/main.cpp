/*
 * Turns the command line into one of three actions: print the usage text, post one system mail
 * directly into the database, or serve HTTP until SIGTERM or SIGINT arrives. main blocks the stop
 * signals before it starts a thread, loads the settings from the data folder and lets the command
 * line override the database address. While serving, the main thread stays in the server's run
 * loop and a second thread waits for the signal that ends it. The exit status is 2 for a bad
 * command line and 1 for a failure at run time.
 */
#include "http_server.h"
#include "server_options.h"
#include "server_settings.h"
#include "system_mails.h"

#include <csignal>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

using namespace vellora::server;

namespace {

std::unique_ptr<Database> openConfiguredDatabase(const ServerSettings &settings)
{
    const std::string url =
        settings.databaseUrl.empty() ? (settings.dataDir / "vellora.db").string() : settings.databaseUrl;
    return openDatabase(url, static_cast<std::size_t>(settings.databaseConnections));
}

int postMail(const ServerOptions &options, const ServerSettings &settings)
{
    const auto database = openConfiguredDatabase(settings);
    SystemMailDraft draft;
    // An empty recipient stands for everyone, so the mailToEveryone option wins over a name given
    // in mailTo.
    draft.recipient = options.mailToEveryone ? std::string() : options.mailTo;
    draft.title = options.mailTitle;
    draft.body = options.mailBody;
    draft.category = options.mailCategory;
    std::cout << postSystemMail(*database, draft) << std::endl;
    return 0;
}

int serve(const ServerOptions &options, const ServerSettings &settings, const sigset_t &stopSignals)
{
    const auto database = openConfiguredDatabase(settings);
    const auto mailer = makeMailer(settings);
    // Locals are destroyed in reverse order: the server goes first, then the context, then the
    // mailer and the database that the context was built from. Keep the declarations in this
    // order.
    ServerContext context(settings, *database, *mailer, resolveJwtSecret(settings));
    HttpServer server(context, settings);
    const int port = server.bind(options.host, options.port);
    if (port < 0) {
        std::cerr << "vellora-server: cannot listen on " << options.host << ":" << options.port << "\n";
        return 1;
    }
    std::cout << "listening on " << options.host << ":" << port << std::endl;

    std::atomic<bool> stopping{false};
    std::thread signalWatcher([&server, &stopping, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // Set before stop(), so that when run() returns because of it, the main thread already
        // sees true and sends no second signal.
        stopping = true;
        std::cerr << "vellora-server: stopping; requests in flight are finished first" << std::endl;
        server.stop();
    });
    const bool served = server.run();
    if (!stopping) {
        // Listening ended without a signal (socket error): wake the watcher so it can be joined.
        pthread_kill(signalWatcher.native_handle(), SIGTERM);
    }
    signalWatcher.join();
    return served || stopping ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // What the server writes (the database, the outbox with its codes and reset tokens, the token
    // secret) is for its own user alone.
    ::umask(077);
    // SIGTERM and SIGINT are taken by one thread with sigwait (blocked everywhere else), so the
    // shutdown runs outside a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // A new thread inherits this mask, so the call has to come before the first thread is started.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, writing to a connection the peer has closed gives an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    const auto options = parseServerOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "vellora-server: " << error << "\n" << kUsage;
        return 2;
    }
    if (options->command == ServerOptions::Command::Help) {
        std::cout << kUsage;
        return 0;
    }
    try {
        std::filesystem::create_directories(options->dataDir);
        ServerSettings settings = loadServerSettings(options->dataDir);
        if (!options->databaseUrl.empty())
            settings.databaseUrl = options->databaseUrl;
        if (options->command == ServerOptions::Command::PostMail)
            return postMail(*options, settings);
        return serve(*options, settings, stopSignals);
    } catch (const std::exception &failure) {
        std::cerr << "vellora-server: " << failure.what() << "\n";
        return 1;
    }
}
