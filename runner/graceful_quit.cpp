#include "runner/graceful_quit.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/logging.h"
#include "main/app.h"
#include "runner/main_window.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace vellora::runner {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT};

// [0] is written by the signal handler, [1] read on the event loop; -1 while nobody catches.
int signalSockets[2] = {-1, -1};

extern "C" void onQuitSignal(int number)
{
    // Only async-signal-safe calls here. The socket does not block: a flood of signals loses bytes,
    // never the handler.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
    errno = saved;
}

QString signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}

} // namespace

GracefulQuit::GracefulQuit(App &app, MainWindow &window, QObject *parent)
    : QObject(parent)
    , m_app(app)
    , m_window(&window)
{
    connect(&window, &MainWindow::quitRequested, this, [this] { requestQuit(QStringLiteral("the window")); });
}

GracefulQuit::~GracefulQuit()
{
    if (!m_signals)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kQuitSignals)
        ::sigaction(number, &action, nullptr);
    delete m_signals;
    for (int &socket : signalSockets) {
        ::close(socket);
        socket = -1;
    }
}

bool GracefulQuit::catchSignals()
{
    if (signalSockets[0] >= 0)
        return m_signals != nullptr;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        qCWarning(lcApp) << "SIGTERM and SIGINT end the program at once: no socket pair:" << errno;
        signalSockets[0] = signalSockets[1] = -1;
        return false;
    }
    m_signals = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(m_signals, &QSocketNotifier::activated, this, &GracefulQuit::readSignals);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kQuitSignals)
        ::sigaction(number, &action, nullptr);
    return true;
}

void GracefulQuit::readSignals()
{
    char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(signalSockets[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            requestQuit(signalName(bytes[i]));
    }
}

void GracefulQuit::requestQuit(const QString &why)
{
    if (m_quitting) {
        // Asked again (a second Ctrl+C): the shutdown stops waiting on servers; it still
        // finishes its local writes.
        if (!m_done) {
            qCInfo(lcApp).noquote() << "Quitting again (" + why + "): not waiting for the server any longer";
            m_app.cutShortShutdown();
        }
        return;
    }
    m_quitting = true;
    qCInfo(lcApp).noquote() << "Quitting (" + why + "): waiting for the shutdown";
    // The shutdown starts at once (the root stops listening before anything else happens); the
    // window only disappears.
    startDetached(quit(), QStringLiteral("Quitting"));
    if (m_window)
        m_window->hide();
}

QCoro::Task<void> GracefulQuit::quit()
{
    QPointer<GracefulQuit> self(this);
    try {
        QCoro::Task<void> shuttingDown = m_app.shutdown();
        co_await std::move(shuttingDown);
    } catch (const std::exception &error) {
        // Ending anyway: a program that cannot quit is worse.
        qCWarning(lcApp).noquote() << "The shutdown failed:" << exceptionText(error);
    }
    if (!self)
        co_return;
    m_done = true;
    if (m_window)
        m_window->allowClose();
    qCInfo(lcApp) << "Shut down; quitting";
    Q_EMIT done();
    QCoreApplication::exit(0);
}

} // namespace vellora::runner
