#include "runner/main_window.h"

#include "main/app.h"
#include "runner/apple_sign_in_handler.h"
#include "runner/device_locale_handler.h"

namespace vellora::runner {

MainWindow::MainWindow(App &app, QWidget *parent)
    : QMainWindow(parent)
    , m_app(app)
{
    setWindowTitle(QStringLiteral("青禾小簿 · Plumo List"));
    setCentralWidget(m_app.mainView(this));
    centralWidget()->setMinimumSize(minimumContentWidth, minimumContentHeight);
    resize(1080, 720);
    registerChannelHandlers();
}

void MainWindow::registerChannelHandlers()
{
    m_app.channels().setHandler(QString::fromLatin1(channels::deviceLocale), makeDeviceLocaleHandler());
    m_app.channels().setHandler(QString::fromLatin1(channels::appleSignIn), makeAppleSignInHandler());
}

} // namespace vellora::runner
