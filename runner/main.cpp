#include "main/app.h"
#include "runner/main_window.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vellora"));
    QApplication::setOrganizationName(QStringLiteral("rovanto"));
    QApplication::setOrganizationDomain(QStringLiteral("rovanto.com"));
    // Closing the main window (the last one) quits the program.
    QApplication::setQuitOnLastWindowClosed(true);

    vellora::App app;
    vellora::runner::MainWindow window(app);
    window.show();
    app.start();
    return QApplication::exec();
}
