#include "app/local_app_links.h"
#include "app/single_instance.h"
#include "app/vellora_app.h"
#include "application/state/settings_controller.h"
#include "core/paths.h"
#include "core/text.h"
#include "l10n/app_localizations.h"
#include "main/app.h"
#include "runner/graceful_quit.h"
#include "runner/main_window.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QThread>

namespace {

// A start that waited in vain for the instance that is closing says so and ends.
void tellStillClosing(vellora::AppLanguage language)
{
    const bool chinese = language == vellora::AppLanguage::simplifiedChinese;
    const vellora::AppLocalizations &texts =
        chinese ? vellora::AppLocalizations::chinese() : vellora::AppLocalizations::english();
    QMessageBox box(QMessageBox::Information, texts.aboutAppName(),
                    vellora::SingleInstance::stillClosingText(language));
    box.setTextFormat(Qt::PlainText);
    box.addButton(vellora::zhEn(chinese, "好", "OK"), QMessageBox::AcceptRole);
    box.exec();
}

} // namespace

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

    // One instance per data folder: a later start hands its link (from the desktop's link handler)
    // to the running one and ends; while that one is still quitting, it waits for it to end
    // instead of opening the same files. The folder stays locked until this process ends.
    const QString dataFolder = vellora::dataDirectory();
    vellora::SingleInstance instance(dataFolder, vellora::LocalAppLinks::defaultServerName(dataFolder),
                                     vellora::LocalAppLinks::linkFromArguments(QApplication::arguments()));
    const vellora::SingleInstance::Waiting waiting{
        .clock = vellora::SystemClock::instance(),
        .pause = [](std::chrono::milliseconds pause) { QThread::msleep(static_cast<unsigned long>(pause.count())); },
    };
    switch (instance.claim(waiting)) {
    case vellora::SingleInstance::Outcome::handedOver:
        return 0;
    case vellora::SingleInstance::Outcome::stillClosing:
        tellStillClosing(instance.language());
        return 1;
    case vellora::SingleInstance::Outcome::owner:
        break;
    }
    std::unique_ptr<vellora::LocalAppLinks> links = instance.takeLinks();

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
    // A later start that finds this one closing is told the app's language, for what it says.
    links->setLanguageSource([&app]() -> std::optional<vellora::AppLanguage> {
        if (vellora::VelloraApp *root = app.root())
            return root->settingsController().language();
        return std::nullopt;
    });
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
