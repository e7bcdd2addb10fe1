#pragma once

#include <QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>

class QSocketNotifier;

namespace vellora {
class App;
}

namespace vellora::runner {

class MainWindow;

// How the program ends: closing the window, Ctrl+Q, or SIGTERM/SIGINT from the session. The first
// request hides the window and awaits the application's shutdown (its work under way and the last
// save) while the window and its channel handlers still exist; then the event loop ends. The
// shutdown waits on servers for a bounded time only; a later request cuts that wait short at once.
class GracefulQuit final : public QObject
{
    Q_OBJECT

public:
    GracefulQuit(App &app, MainWindow &window, QObject *parent = nullptr);
    ~GracefulQuit() override;

    // Turns SIGTERM and SIGINT into quit requests until this object goes: the handler only writes
    // to a socket pair, read on the event loop. One object at a time per process; false when
    // another catches them or the sockets cannot be made.
    bool catchSignals();

    void requestQuit(const QString &why);
    bool isQuitting() const { return m_quitting; }
    // The shutdown is over and the event loop was asked to end.
    bool isDone() const { return m_done; }

Q_SIGNALS:
    void done();

private:
    QCoro::Task<void> quit();
    void readSignals();

    App &m_app;
    QPointer<MainWindow> m_window;
    QSocketNotifier *m_signals = nullptr;
    bool m_quitting = false;
    bool m_done = false;
};

} // namespace vellora::runner
