// The app on a data folder, killed by the test with SIGKILL at a chosen moment. Signs in, then:
// - "sync" (the default): makes one to-do, prints "queued" once its change is in the outbox, starts
//   a sync and prints "syncing"; the test holds the sync's requests on the wire.
// - "edit": makes the to-do "draft", syncs it, then holds every write of the outbox and renames the
//   to-do "edited"; prints "saved" once "todos.v1" holds the new title (its change not queued).
// - "archive": makes the to-dos "old" (completed) and "kept", syncs them, then holds every write of the outbox
//   and archives "old"; prints "archived" once "todos.v1" has let it go (its server delete not
//   queued).
#include "app/root_sync_coordinator.h"
#include "app/vellora_app.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "data/local/local_sync_store.h"
#include "data/preferences/sqlite_preferences_store.h"
#include "data/remote/secret_store.h"
#include "support/recording_root_services.h"
#include "support/scripted_preferences_store.h"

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

QCoro::Task<void> outboxHoldsATodo(RootSyncCoordinator *sync)
{
    for (;;) {
        auto reading = sync->store()->readOutbox();
        const QList<SyncOperation> outbox = co_await std::move(reading);
        if (std::any_of(outbox.cbegin(), outbox.cend(),
                        [](const SyncOperation &operation) { return operation.record.entityType == u"todo"; }))
            co_return;
        QTimer timer;
        timer.start(20);
        co_await timer;
    }
}

// Synced: the outbox is empty (a run under way may need one more).
QCoro::Task<void> syncUntilTheOutboxIsEmpty(RootSyncCoordinator *sync)
{
    auto queueing = outboxHoldsATodo(sync);
    co_await std::move(queueing);
    for (;;) {
        auto syncing = sync->synchronizeNow();
        co_await std::move(syncing);
        auto reading = sync->store()->readOutbox();
        const QList<SyncOperation> left = co_await std::move(reading);
        if (left.isEmpty())
            break;
        QTimer timer;
        timer.start(100);
        co_await timer;
    }
}

QCoro::Task<void> untilStored(ScriptedPreferencesStore *prefs, QString key, std::function<bool(QString)> holds)
{
    for (;;) {
        auto stored = prefs->getString(key);
        const std::optional<QString> text = co_await std::move(stored);
        if (holds(text.value_or(QString())))
            co_return;
        QTimer timer;
        timer.start(20);
        co_await timer;
    }
}

// The store answers reads from memory as soon as a write is asked for: only its flush says the
// write is on disk, where a killed process finds it.
QCoro::Task<void> onDisk(SqlitePreferencesStore *sqlite)
{
    auto flushing = sqlite->flush();
    co_await std::move(flushing);
}

QCoro::Task<void> editSyncedTodo(VelloraApp *root, RootSyncCoordinator *sync, ScriptedPreferencesStore *prefs,
                                 SqlitePreferencesStore *sqlite)
{
    TodoController &todos = root->todoController();
    const std::optional<Todo> made = todos.create(NewTodo{.title = QStringLiteral("draft")});
    auto syncing = syncUntilTheOutboxIsEmpty(sync);
    co_await std::move(syncing);
    prefs->holdWritesOf([](const QString &key) { return key.startsWith(u"sync.outbox"); });
    TodoEdit edit = TodoEdit::of(*made);
    edit.title = QStringLiteral("edited");
    todos.update(*made, edit);
    auto saved = untilStored(prefs, QString(kTodosKey), [](const QString &text) { return text.contains(u"edited"); });
    co_await std::move(saved);
    auto flushed = onDisk(sqlite);
    co_await std::move(flushed);
    say("saved");
}

QCoro::Task<void> archiveSyncedTodo(VelloraApp *root, RootSyncCoordinator *sync, ScriptedPreferencesStore *prefs,
                                    SqlitePreferencesStore *sqlite)
{
    TodoController &todos = root->todoController();
    const std::optional<Todo> old = todos.create(NewTodo{.title = QStringLiteral("old")});
    // Only a completed to-do can be archived.
    todos.toggleCompleted(*old);
    todos.create(NewTodo{.title = QStringLiteral("kept")});
    auto syncing = syncUntilTheOutboxIsEmpty(sync);
    co_await std::move(syncing);
    prefs->holdWritesOf([](const QString &key) { return key.startsWith(u"sync.outbox"); });
    todos.archive(*todos.todoById(old->id));
    const QString id = old->id;
    auto saved = untilStored(prefs, QString(kTodosKey), [id](const QString &text) { return !text.contains(id); });
    co_await std::move(saved);
    auto flushed = onDisk(sqlite);
    co_await std::move(flushed);
    say("archived");
}

QCoro::Task<void> run(VelloraApp *root, RootSyncCoordinator **sync, ScriptedPreferencesStore *prefs,
                      SqlitePreferencesStore *sqlite, QString email, QString password, QString mode)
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
    if (mode == u"edit") {
        auto editing = editSyncedTodo(root, *sync, prefs, sqlite);
        co_await std::move(editing);
        co_return;
    }
    if (mode == u"archive") {
        auto archiving = archiveSyncedTodo(root, *sync, prefs, sqlite);
        co_await std::move(archiving);
        co_return;
    }
    root->todoController().create(NewTodo{.title = QStringLiteral("survivor")});
    auto queueing = outboxHoldsATodo(*sync);
    co_await std::move(queueing);
    auto flushed = onDisk(sqlite);
    co_await std::move(flushed);
    say("queued");
    startDetached((*sync)->synchronizeNow(), QStringLiteral("The sync that is cut short"));
    say("syncing");
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 4 || args.size() > 5)
        return 2;
    const QString folder = args[0];
    auto sqlite = SqlitePreferencesStore::open(folder + QStringLiteral("/preferences.sqlite"));
    auto prefs = std::make_unique<ScriptedPreferencesStore>(*sqlite);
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
    startDetached(run(&root, &sync, prefs.get(), sqlite.get(), args[2], args[3], args.value(4)),
                  QStringLiteral("The child's script"));
    return QGuiApplication::exec();
}
