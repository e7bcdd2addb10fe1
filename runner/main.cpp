#include "app/local_app_links.h"
#include "main/app.h"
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
    // Closing the main window (the last one) quits the program.
    QApplication::setQuitOnLastWindowClosed(true);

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
    QObject::connect(links.get(), &vellora::LocalAppLinks::activationRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    app.setAppLinks(std::move(links));
    window.show();
    app.start();
    return QApplication::exec();
}
