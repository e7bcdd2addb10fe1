#pragma once

#include "app/vellora_app.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/json.h"
#include "data/local/cold_archived_todo_store.h"
#include "data/local/todo_local_store.h"
#include "data/preferences/memory_preferences_store.h"
#include "data/preferences/sqlite_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/recording_root_services.h"
#include "support/scripted_preferences_store.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace vellora::test {

// A root over a real store (in memory, or SQLite in a temporary folder) behind the scripted one,
// with a temporary cold-archive folder and recording fakes for the owners later work builds.
struct RootFixture
{
    enum class Store { memory, sqlite };

    FakeClock clock;
    QTemporaryDir dir;
    Store kind;
    std::unique_ptr<MemoryPreferencesStore> memory;
    std::unique_ptr<SqlitePreferencesStore> sqlite;
    std::unique_ptr<ScriptedPreferencesStore> prefs;
    RootCallLog log;
    HeadlessRootView view;
    RecordingSyncCoordinator *sync = nullptr;
    RecordingNimboCoordinator *nimbo = nullptr;
    RecordingReminderService *reminders = nullptr;
    RecordingMailbox *mailbox = nullptr;
    // Set before create(): the root's own mailbox instead of the recording one.
    bool realMailbox = false;
    // The registry the mailbox was handed.
    BackendClients *mailboxClients = nullptr;
    RecordingPinnedListBridge *pinnedBridge = nullptr;
    bool publishingBridge = false;
    // Handed to the root when set before create(), in place of the recording reminder service
    // (`reminders` then stays none) and of the bridge above.
    std::function<std::unique_ptr<TodoReminderService>()> reminderService;
    std::unique_ptr<PinnedListWidgetBridge> pinnedListBridge;
    // Handed to the root when set before create().
    std::unique_ptr<AppLinkSource> appLinks;
    FileDialogs *fileDialogs = nullptr;
    // The default browser handed to the root when set before create().
    UrlOpener *browser = nullptr;
    // The content documents: nothing answers on this loopback port, so the bundled copies stay.
    ContentSourceOptions contentSource{.contentServer = QStringLiteral("http://127.0.0.1:1")};
    // The root's timers when set before create(); else the real ones.
    Timers *timers = nullptr;
    RootScreens screens;
    std::unique_ptr<VelloraApp> root;

    explicit RootFixture(Store store = Store::memory, const QHash<QString, PrefValue> &stored = {})
        : kind(store)
    {
        if (store == Store::memory) {
            memory = std::make_unique<MemoryPreferencesStore>(stored);
            prefs = std::make_unique<ScriptedPreferencesStore>(*memory);
        } else {
            sqlite = SqlitePreferencesStore::open(sqlitePath());
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                test::await(sqlite->set(it.key(), it.value()));
            prefs = std::make_unique<ScriptedPreferencesStore>(*sqlite);
        }
    }

    ~RootFixture() { close(); }

    // Shuts the root down and closes the store (the files stay until the fixture goes).
    void close()
    {
        if (root && root->isMounted())
            test::await(root->shutdown());
        root.reset();
        prefs.reset();
        sqlite.reset();
    }

    QString sqlitePath() const { return dir.filePath(QStringLiteral("preferences.sqlite")); }
    QString archiveFolder() const { return dir.filePath(QStringLiteral("archive")); }
    QString archiveFile(const QString &owner) const
    {
        return QDir(archiveFolder()).filePath(QStringLiteral("cold_archive/v1/%1.json").arg(owner));
    }

    // The stored value of a key, read from the store below the scripted one.
    std::optional<PrefValue> stored(const QString &key) const
    {
        return memory ? memory->value(key) : test::await(sqlite->get(key));
    }
    QStringList storedTodoIds() const
    {
        QStringList ids;
        if (const std::optional<PrefValue> value = stored(QString(kTodosKey))) {
            for (const Json &todo : json::parse(std::get<QString>(*value)))
                ids.append(QString::fromStdString(todo.at("id").get<std::string>()));
        }
        return ids;
    }

    void create()
    {
        RootServices services;
        services.sync = [this](VelloraApp &app) {
            auto made = std::make_unique<RecordingSyncCoordinator>(app, log);
            sync = made.get();
            return made;
        };
        services.nimbo = [this](VelloraApp &) {
            auto made = std::make_unique<RecordingNimboCoordinator>(log);
            nimbo = made.get();
            return made;
        };
        if (reminderService) {
            services.reminders = reminderService;
        } else {
            services.reminders = [this] {
                auto made = std::make_unique<RecordingReminderService>(log);
                reminders = made.get();
                return made;
            };
        }
        if (!realMailbox) {
            services.mailbox = [this](BackendClients &clients) {
                mailboxClients = &clients;
                auto made = std::make_unique<RecordingMailbox>(log);
                mailbox = made.get();
                return made;
            };
        }
        services.review = [this](std::function<bool()>) { return std::make_unique<RecordingAppReview>(log); };
        if (pinnedListBridge) {
            services.pinnedListBridge = std::move(pinnedListBridge);
        } else if (publishingBridge) {
            auto bridge = std::make_unique<RecordingPinnedListBridge>();
            pinnedBridge = bridge.get();
            services.pinnedListBridge = std::move(bridge);
        }
        services.appLinks = std::move(appLinks);
        root = std::make_unique<VelloraApp>(RootDependencies{
            .preferences = prefs.get(),
            .clock = clock,
            .timers = timers ? *timers : Timers::system(),
            .view = &view,
            .fileDialogs = fileDialogs,
            .browser = browser,
            .coldArchiveFolder = archiveFolder(),
            .contentSource = contentSource,
            .services = std::move(services),
            .screens = std::move(screens),
        });
    }

    void start()
    {
        if (!root)
            create();
        root->start();
    }

    // Started, the to-dos restored, the settings loaded and the backend start-up over.
    void startAndSettle()
    {
        start();
        QTRY_VERIFY(root->todosRestored());
        QTRY_VERIFY(root->settingsController().isLoaded());
        QTRY_VERIFY(log.calls.contains(QStringLiteral("sync.weChatRedirect")));
    }

    TodoController &todos() { return root->todoController(); }
    SettingsController &settings() { return root->settingsController(); }
};

// A to-do made and last changed at `at`.
inline Todo makeTodo(const QString &id, const DateTime &at, TodoStatus status = TodoStatus::pending)
{
    Todo todo{.id = id, .title = QStringLiteral("待办 ") + id, .status = status, .createdAt = at, .updatedAt = at};
    if (status == TodoStatus::completed)
        todo.firstCompletedAt = at;
    if (status == TodoStatus::archived)
        todo.archivedAt = at;
    return todo;
}

// The compact JSON text "todos.v1" holds for the to-dos.
inline QString storedTodosText(const QList<Todo> &todos)
{
    Json array = Json::array();
    for (const Todo &todo : todos)
        array.push_back(todo.toJson());
    return json::toCompactText(array);
}

} // namespace vellora::test
