/*
 * Builds the window around the application's main view and gives the application's channels their
 * handlers for this platform. The close button and Ctrl+Q lead to the same signal, and the window
 * stays until closing has been allowed. The print and workspace hosts are given this window, so
 * their handlers are taken away again when it is destroyed.
 */
#include "runner/main_window.h"

#include "core/paths.h"
#include "main/app.h"
#include "runner/apple_sign_in_handler.h"
#include "runner/device_locale_handler.h"
#include "runner/host_defaults.h"
#include "runner/nimbo_workspace_handler.h"
#include "runner/system_print_handler.h"
#include "runner/terminal_launcher.h"

#include <QCloseEvent>
#include <QPointer>
#include <QShortcut>

namespace vellora::runner {

MainWindow::MainWindow(App &app, QWidget *parent)
    : QMainWindow(parent)
    , m_app(app)
{
    setWindowTitle(QStringLiteral("青禾小簿 · Plumo List"));
    setCentralWidget(m_app.mainView(this));
    // The minimum is set on the content, so the window's frame comes on top of it.
    centralWidget()->setMinimumSize(minimumContentWidth, minimumContentHeight);
    resize(1080, 720);
    registerChannelHandlers();
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setObjectName(QStringLiteral("quit-shortcut"));
    connect(quit, &QShortcut::activated, this, &MainWindow::quitRequested);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Each refused close emits the signal again; GracefulQuit takes a repeat as the wish to stop
    // waiting for servers.
    if (m_closeAllowed) {
        QMainWindow::closeEvent(event);
        return;
    }
    // Also what QCoreApplication::quit() asks of every window: the quit becomes ours.
    event->ignore();
    Q_EMIT quitRequested();
}

MainWindow::~MainWindow()
{
    // The workspace handler carries its dialogs on this window.
    m_app.channels().removeHandler(QString::fromLatin1(channels::nimboWorkspace));
    // Both removals happen in the destructor's body, while the QWidget part of this window still
    // exists.
    m_app.channels().removeHandler(QString::fromLatin1(channels::systemPrint));
}

void MainWindow::registerChannelHandlers()
{
    m_app.channels().setHandler(QString::fromLatin1(channels::deviceLocale), makeDeviceLocaleHandler());
    m_app.channels().setHandler(QString::fromLatin1(channels::appleSignIn), makeAppleSignInHandler());
    // The host's texts follow the app's language setting, read at each call.
    const auto chinese = [app = QPointer<App>(&m_app)] { return !app || app->isChinese(); };
    auto printHost = std::make_shared<SystemPrintHost>(std::make_shared<QtPrintPanel>(), this);
    // Set before the host is moved into its handler, since the local pointer is not usable
    // afterwards.
    printHost->setLanguageSource(chinese);
    m_app.channels().setHandler(QString::fromLatin1(channels::systemPrint),
                                SystemPrintHost::handler(std::move(printHost)));
    // The host's own settings (the workspace grants) live in the data folder.
    auto defaults = std::make_shared<HostDefaults>(dataDirectory() + QStringLiteral("/host_defaults.json"));
    auto workspaceHost = std::make_shared<NimboWorkspaceHost>(std::move(defaults), this, [](const QString &command) {
        // The environment is read at each launch, not once at registration.
        return launchInTerminal(command, QProcessEnvironment::systemEnvironment());
    });
    workspaceHost->setLanguageSource(chinese);
    m_app.channels().setHandler(QString::fromLatin1(channels::nimboWorkspace),
                                NimboWorkspaceHost::handler(std::move(workspaceHost)));
}

} // namespace vellora::runner
