#pragma once

// Whole app roots (real SQLite preferences, real stores, the real sync coordinator) signed in to the
// real vellora-server on loopback, their timers on a fake clock of their own.
#include "holding_proxy.h"
#include "sync_fixture.h"

#include "app/root_sync_coordinator.h"
#include "app/vellora_app.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/errors.h"
#include "data/preferences/sqlite_preferences_store.h"
#include "data/remote/secret_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fake_timers.h"
#include "support/recording_root_services.h"
#include "support/scripted_preferences_store.h"

#include <QCoroFuture>

#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace vellora::test {

using namespace std::chrono_literals;

// The window side: keeps the questions and answers them as the test says (none: no window), at
// once or, when held, once the test replies.
class AskingView final : public RootView
{
public:
    void applyFrame(const FrameState &state) override { frames.append(state); }
    void showMessage(const QString &) override {}
    QCoro::Task<std::optional<bool>> ask(RootQuestion question) override
    {
        questions.append(question);
        if (holdAnswer) {
            m_reply = std::make_shared<QPromise<std::optional<bool>>>();
            m_reply->start();
            QFuture<std::optional<bool>> replied = m_reply->future();
            co_return co_await replied;
        }
        co_return answer;
    }
    void reply(std::optional<bool> value)
    {
        m_reply->addResult(value);
        m_reply->finish();
    }
    bool asking() const { return m_reply && !m_reply->future().isFinished(); }

    QList<FrameState> frames;
    QList<RootQuestion> questions;
    std::optional<bool> answer;
    bool holdAnswer = false;

private:
    std::shared_ptr<QPromise<std::optional<bool>>> m_reply;
};

// Passes everything to the real gateway; can fail chosen calls first and counts runs side by side.
class GatewayTap final : public SyncGateway
{
public:
    explicit GatewayTap(std::shared_ptr<SyncGateway> inner)
        : m_inner(std::move(inner))
    {}

    QCoro::Task<void> push(QList<SyncOperation> operations, QString userId) override
    {
        auto pushing = m_inner->push(std::move(operations), std::move(userId));
        co_await std::move(pushing);
    }
    QCoro::Task<SyncPullResult> pull(std::optional<DateTime> since, QString userId) override
    {
        ++pullsUnderWay;
        maxPullsUnderWay = std::max(maxPullsUnderWay, pullsUnderWay);
        struct Done
        {
            int &count;
            ~Done() { --count; }
        } done{pullsUnderWay};
        if (failPulls > 0) {
            --failPulls;
            throw StateError(failureText);
        }
        if (holdPulls) {
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            held.append(gate);
            QFuture<void> released = gate->future();
            co_await released;
        }
        auto pulling = m_inner->pull(since, std::move(userId));
        co_return co_await std::move(pulling);
    }

    // Lets the pulls held so far go on.
    void releaseHeld()
    {
        const auto gates = std::exchange(held, {});
        for (const auto &gate : gates)
            gate->finish();
    }

    int failPulls = 0;
    bool holdPulls = false;
    QList<std::shared_ptr<QPromise<void>>> held;
    QString failureText = QStringLiteral("MISSING_CREDENTIALS: 登录已失效");
    int pullsUnderWay = 0;
    int maxPullsUnderWay = 0;

private:
    std::shared_ptr<SyncGateway> m_inner;
};

// One installation of the app: its own data folder (SQLite preferences, cold archive), a root
// over it with the real sync coordinator, timers on its own fake clock.
struct Installation
{
    explicit Installation(const QString &serverUrl, const QString &folder = {})
        : url(serverUrl)
        , path(folder.isEmpty() ? dir.path() : folder)
    {}

    ~Installation() { stop(); }

    void start()
    {
        sqlite = SqlitePreferencesStore::open(path + QStringLiteral("/preferences.sqlite"));
        prefs = std::make_unique<ScriptedPreferencesStore>(*sqlite);
        RootServices services;
        services.sync = [this](VelloraApp &app) {
            auto made = std::make_unique<RootSyncCoordinator>(app, [this](std::shared_ptr<SyncGateway> real) {
                auto wrapped = std::make_shared<GatewayTap>(std::move(real));
                tap = wrapped.get();
                return wrapped;
            });
            sync = made.get();
            return made;
        };
        services.nimbo = [this](VelloraApp &app) -> std::unique_ptr<NimboCoordinator> {
            if (makeNimbo)
                return makeNimbo(app);
            return std::make_unique<RecordingNimboCoordinator>(log);
        };
        services.reminders = [this]() -> std::unique_ptr<TodoReminderService> {
            if (makeReminders)
                return makeReminders();
            auto made = std::make_unique<RecordingReminderService>(log);
            reminders = made.get();
            return made;
        };
        if (!realMailbox)
            services.mailbox = [this](BackendClients &) { return std::make_unique<RecordingMailbox>(log); };
        root = std::make_unique<VelloraApp>(RootDependencies{
            .preferences = prefs.get(),
            .clock = realTime ? static_cast<const Clock &>(SystemClock::instance()) : clock,
            .timers = realTime ? Timers::system() : static_cast<Timers &>(timers),
            .secrets = &secrets,
            .view = &view,
            .channels = channels,
            .coldArchiveFolder = path + QStringLiteral("/archive"),
            .backendAddresses = SyncBackendAddresses{url, url},
            // A restart finds the signed-in user through the stored session, as the app does.
            .checkSignInAtLoad = true,
            // Nothing answers on this loopback port: the home card keeps its bundled phrases.
            .contentSource = ContentSourceOptions{.contentServer = QStringLiteral("http://127.0.0.1:1")},
            .services = std::move(services),
            .screens = screens,
        });
        root->start();
        QTRY_VERIFY(root->todosRestored());
        QTRY_VERIFY(settings().isLoaded());
        QTRY_VERIFY(sync && sync->engine());
        QTRY_VERIFY(settings().syncStatusReady());
        QTRY_VERIFY(root->workspaceOwnerId().has_value());
        settle();
    }

    void stop()
    {
        if (root && root->isMounted())
            await(root->shutdown());
        root.reset();
        sync = nullptr;
        tap = nullptr;
        prefs.reset();
        sqlite.reset();
    }

    // No run, reconcile or save under way.
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!sync->isSyncing() && !sync->isReconciling(), 30000);
        await(root->whenSaved());
        QTRY_VERIFY_WITH_TIMEOUT(!sync->isSyncing() && !sync->isReconciling(), 30000);
    }

    void signIn(const Account &account)
    {
        await(settings().signInWithPassword(account.email, kPassword));
        QTRY_COMPARE(root->workspaceOwnerId(), std::optional<QString>(account.id));
        settle();
    }
    void signOut()
    {
        await(settings().signOutSync());
        QTRY_COMPARE(root->workspaceOwnerId(), std::optional<QString>(kGuestOwnerId.toString()));
        settle();
    }
    std::optional<PrefValue> stored(const QString &key) { return await(sqlite->get(key)); }

    // Moves the fake clock on, firing the root's timers on the way.
    void advance(std::chrono::milliseconds by) { timers.advance(by); }

    // Lets the debounced sync fire and waits for its run.
    void debouncedSync()
    {
        // Every change taken is queued (each queueing restarts the debounce).
        QTRY_VERIFY(root->unqueuedTodoIds().isEmpty());
        QTRY_VERIFY(root->debouncedSyncPending());
        advance(VelloraApp::kDebouncedSyncDelay);
        settle();
    }

    bool manualSync()
    {
        // Past the cooldown of the last one; what that fires ends first (the manual sync would
        // otherwise wait for it on the fake clock).
        advance(6s);
        settle();
        return await(sync->syncNowFromSettings());
    }

    Todo create(const QString &title)
    {
        const std::optional<Todo> made = todos().create(NewTodo{.title = title});
        if (!made)
            qWarning() << "not created" << todos().lastError().value_or(QString());
        return *made;
    }

    // Changes one field of the to-do titled `title` through the editor's whole edit.
    bool edit(const QString &title, const std::function<void(TodoEdit &)> &change)
    {
        const std::optional<Todo> todo = byTitle(title);
        if (!todo)
            return false;
        TodoEdit edit = TodoEdit::of(*todo);
        change(edit);
        return todos().update(*todo, edit);
    }

    std::optional<Todo> byTitle(const QString &title)
    {
        for (const Todo &todo : todos().todos()) {
            if (todo.title == title)
                return todo;
        }
        return std::nullopt;
    }
    QStringList liveTitles()
    {
        QStringList titles;
        for (const Todo &todo : todos().todos()) {
            if (!todo.deletedAt)
                titles.append(todo.title);
        }
        titles.sort();
        return titles;
    }
    QList<SyncOperation> outbox() { return await(sync->store()->readOutbox()); }
    // The change of the record is in the outbox (queued, so the debounce counts from it).
    bool queued(const QString &recordId)
    {
        const QList<SyncOperation> operations = outbox();
        return std::any_of(operations.cbegin(), operations.cend(), [&recordId](const SyncOperation &operation) {
            return operation.record.recordId == recordId;
        });
    }

    TodoController &todos() { return root->todoController(); }
    SettingsController &settings() { return root->settingsController(); }

    QString url;
    QTemporaryDir dir;
    QString path;
    FakeClock clock{SystemClock::instance().now()};
    FakeTimers timers{clock};
    RootCallLog log;
    // In the data folder: the session token stays across a restart (and a second process).
    FileSecretStore secrets{path + QStringLiteral("/secrets.json")};
    AskingView view;
    std::unique_ptr<SqlitePreferencesStore> sqlite;
    std::unique_ptr<ScriptedPreferencesStore> prefs;
    std::unique_ptr<VelloraApp> root;
    RootSyncCoordinator *sync = nullptr;
    GatewayTap *tap = nullptr;
    RecordingReminderService *reminders = nullptr;
    // Set before start(): the root runs on the system clock and real timers (its own polls and
    // debounced syncs fire by themselves) instead of the fake ones.
    bool realTime = false;
    // Set before start(): the root's own mailbox (pulling system mail from the server) instead of
    // a recording one.
    bool realMailbox = false;
    // Set before start(): the Nimbo coordinator (none: a recording one), the host's channels and
    // the screens the root opens.
    std::function<std::unique_ptr<NimboCoordinator>(VelloraApp &)> makeNimbo;
    // Set before start(): the reminder service (none: a recording one, in `reminders`).
    std::function<std::unique_ptr<TodoReminderService>()> makeReminders;
    MethodChannelRegistry *channels = nullptr;
    RootScreens screens;
};

// The server, optionally over the PostgreSQL test cluster, with one account.
struct Backend
{
    explicit Backend(bool postgres = false, const QJsonObject &settings = {})
        : process(settings, postgres ? postgresUrl() : QString())
    {}
    // A server that keeps an idle connection open: a request a HoldingProxy holds then waits for
    // as long as the test says, instead of being dropped with its connection and sent again.
    static QJsonObject patient() { return QJsonObject{{"keepAliveSeconds", 3600}}; }

    bool start()
    {
        QString error;
        if (!process.start(&error)) {
            qWarning().noquote() << "vellora-server did not start:" << error;
            return false;
        }
        api = std::make_unique<Api>(process.baseUrl());
        account = createAccount(*api, process.dataDir());
        return !account.token.isEmpty();
    }
    QString url() const { return process.baseUrl(); }
    quint16 port() const { return static_cast<quint16>(QUrl(process.baseUrl()).port()); }
    QStringList serverTitles(const Account &of)
    {
        QStringList titles;
        for (const QJsonObject &record : serverRecords(*api, of)) {
            if (record.value(QStringLiteral("entity_type")).toString() == u"todo"
                && record.value(QStringLiteral("deleted_at")).toString().isEmpty())
                titles.append(
                    record.value(QStringLiteral("payload")).toObject().value(QStringLiteral("title")).toString());
        }
        titles.sort();
        return titles;
    }

    ServerProcess process;
    std::unique_ptr<Api> api;
    Account account;
};

} // namespace vellora::test
