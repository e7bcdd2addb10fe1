// The app on a data folder, killed by the test in the middle of a sync: signs in, makes one to-do,
// prints "queued" once its change is in the outbox, starts a sync and prints "syncing". The test
// holds the sync's requests on the wire and kills this process with SIGKILL.
#include "app/root_sync_coordinator.h"
#include "app/vellora_app.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "data/local/local_sync_store.h"
#include "data/preferences/sqlite_preferences_store.h"
#include "data/remote/secret_store.h"
#include "support/recording_root_services.h"

#include <QCoroTimer>

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

using namespace vellora;
using namespace vellora::test;

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

QCoro::Task<void> until(std::function<bool()> condition)
{
    while (!condition()) {
        QTimer timer;
        timer.start(20);
        co_await timer;
    }
}

QCoro::Task<void> run(VelloraApp *root, RootSyncCoordinator **sync, QString email, QString password)
{
    auto ready = until([root, sync] {
        return root->todosRestored() && root->settingsController().syncStatusReady() && *sync && (*sync)->engine()
               && root->workspaceOwnerId() && !(*sync)->isReconciling();
    });
    co_await std::move(ready);
    auto signingIn = root->settingsController().signInWithPassword(email, password);
    co_await std::move(signingIn);
    auto switched = until([root, sync] {
        return root->workspaceOwnerId() == root->settingsController().syncUserId() && !(*sync)->isReconciling()
               && !(*sync)->isSyncing();
    });
    co_await std::move(switched);
    root->todoController().create(NewTodo{.title = QStringLiteral("survivor")});
    for (;;) {
        auto reading = (*sync)->store()->readOutbox();
        const QList<SyncOperation> outbox = co_await std::move(reading);
        if (std::any_of(outbox.cbegin(), outbox.cend(),
                        [](const SyncOperation &operation) { return operation.record.entityType == u"todo"; }))
            break;
        QTimer timer;
        timer.start(20);
        co_await timer;
    }
    say("queued");
    startDetached((*sync)->synchronizeNow(), QStringLiteral("The sync that is cut short"));
    say("syncing");
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4)
        return 2;
    const QString folder = args[0];
    auto prefs = SqlitePreferencesStore::open(folder + QStringLiteral("/preferences.sqlite"));
    FileSecretStore secrets(folder + QStringLiteral("/secrets.json"));
    HeadlessRootView view;
    RootCallLog log;
    RootSyncCoordinator *sync = nullptr;
    RootServices services;
    services.sync = [&sync](VelloraApp &root) {
        auto made = std::make_unique<RootSyncCoordinator>(root);
        sync = made.get();
        return made;
    };
    services.nimbo = [&log](VelloraApp &) { return std::make_unique<RecordingNimboCoordinator>(log); };
    services.mailbox = [&log](BackendClients &) { return std::make_unique<RecordingMailbox>(log); };
    VelloraApp root(RootDependencies{
        .preferences = prefs.get(),
        .clock = SystemClock::instance(),
        .timers = Timers::system(),
        .secrets = &secrets,
        .view = &view,
        .coldArchiveFolder = folder + QStringLiteral("/archive"),
        .backendAddresses = SyncBackendAddresses{args[1], args[1]},
        .checkSignInAtLoad = true,
        .services = std::move(services),
    });
    root.start();
    startDetached(run(&root, &sync, args[2], args[3]), QStringLiteral("The child's script"));
    return QGuiApplication::exec();
}
