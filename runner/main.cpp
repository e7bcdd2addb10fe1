#include "app/local_app_links.h"
#include "main/app.h"
#include "runner/graceful_quit.h"
#include "runner/main_window.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vellora"));
    QApplication::setOrganizationName(QStringLiteral("rovanto"));
    QApplication::setOrganizationDomain(QStringLiteral("rovanto.com"));
    QApplication::setDesktopFileName(QStringLiteral("vellora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/images/app_icon.svg")));
    // The program ends through GracefulQuit, once the shutdown is over, not when the window goes.
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per user: a later start hands its link (from the desktop's link handler) to
    // the running one and ends.
    const QString serverName = vellora::LocalAppLinks::defaultServerName();
    const std::optional<QUrl> link = vellora::LocalAppLinks::linkFromArguments(QApplication::arguments());
    if (vellora::LocalAppLinks::forwardToRunningInstance(serverName, link))
        return 0;
    auto links = std::make_unique<vellora::LocalAppLinks>(serverName, link);
    // A start at the same moment may have begun serving first: the link goes to it instead.
    if (!links->serve() && vellora::LocalAppLinks::forwardToRunningInstance(serverName, link))
        return 0;

    vellora::App app;
    vellora::runner::MainWindow window(app);
    // Closing the window, Ctrl+Q, SIGTERM and SIGINT all await the shutdown, then end the loop.
    vellora::runner::GracefulQuit quit(app, window);
    quit.catchSignals();
    // A link from a later start and a tapped notification both bring the window forward.
    const auto bringForward = [&window, &quit] {
        if (quit.isQuitting())
            return;
        window.showNormal();
        window.raise();
        window.activateWindow();
    };
    QObject::connect(links.get(), &vellora::LocalAppLinks::activationRequested, &window, bringForward);
    QObject::connect(&app, &vellora::App::activationRequested, &window, bringForward);
    app.setAppLinks(std::move(links));
    window.show();
    app.start();
    const int code = QApplication::exec();
    if (!quit.isDone()) {
        // The loop was ended past GracefulQuit (QCoreApplication::exit): shut down all the same
        // while the window and its handlers exist, on a fresh loop (the first one has ended).
        quit.requestQuit(QStringLiteral("the event loop ended"));
        QApplication::exec();
    }
    return code;
}
