#pragma once

// One signed-in app root with the real Nimbo coordinator against the real server; the host's
// workspace channel is a stand-in that grants the folders in `folders` (a Worker id in `refused`
// gets an error reply). The Nimbo tests build on it, on the fake clock or in real time.
#include "app_root_fixture.h"

#include "app/root_nimbo_claim.h"
#include "app/root_nimbo_coordinator.h"
#include "core/method_channel.h"
#include "support/fake_workspace_channel.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <functional>

namespace vellora::test {

struct NimboRoot;

struct NimboRootOptions
{
    bool signIn = true;
    // The root's task claim runs (as in the app).
    bool claim = false;
    // Signs in to this account instead of a new one of its own.
    const Account *shared = nullptr;
    // The system clock and real timers (Installation::realTime).
    bool realTime = false;
    // Runs just before the root starts: real screens, a real host on the channels.
    std::function<void(NimboRoot &)> beforeStart{};
    // The reminder service (Installation::makeReminders; none: a recording one).
    std::function<std::unique_ptr<TodoReminderService>()> reminders{};
};

struct NimboRoot
{
    NimboRoot(Backend &server, const NimboRootOptions &options)
        : backend(server)
        , channel(channels)
        , inst(server.url())
    {
        channel.reply(QStringLiteral("beginAccess"), [this](const MethodCall &call) {
            const QString id = call.arguments.toMap().value(QStringLiteral("workerId")).toString();
            if (refused.contains(id))
                return MethodResult::error(QStringLiteral("ACCESS_DENIED"), QStringLiteral("无法访问该目录"));
            return MethodResult::value(folders.value(id));
        });
        inst.realTime = options.realTime;
        inst.makeReminders = options.reminders;
        inst.channels = &channels;
        inst.screens.currentContext = [this] { return &page; };
        inst.screens.showSnackBar = [this](ActionContext, QString text) { snackBars.append(text); };
        inst.makeNimbo = [this, claim = options.claim](VelloraApp &app) {
            auto made =
                std::make_unique<RootNimboCoordinator>(app, claim ? rootNimboClaimRunner() : NimboClaimRunnerFactory());
            nimbo = made.get();
            return made;
        };
        if (options.beforeStart)
            options.beforeStart(*this);
        inst.start();
        // An account of its own: nothing of another test's Workers or to-dos comes down.
        if (options.signIn) {
            account = options.shared ? *options.shared : createAccount(*backend.api, backend.process.dataDir());
            inst.signIn(account);
        }
    }

    // Nothing of this root may still run when its stores go.
    ~NimboRoot()
    {
        if (!inst.root || !inst.sync)
            return;
        (void)QTest::qWaitFor([this] { return !nimbo->isConsumingMailboxResults(); }, 20000);
        (void)QTest::qWaitFor([this] { return !inst.sync->isSyncing() && !inst.sync->isReconciling(); }, 20000);
        await(inst.root->whenSaved());
        await(inst.root->shutdown());
        // The shutdown waited for what the root started: nothing reaches the stores after it.
        QCOMPARE(inst.root->runningWork(), 0);
        inst.stop();
    }

    NimboRoot(const NimboRoot &) = delete;
    NimboRoot &operator=(const NimboRoot &) = delete;

    // A new to-do handed to Nimbo (not yet dispatched).
    Todo nimboTodo(const QString &title)
    {
        Todo todo = inst.create(title);
        todos().setNimboTask(todo, true);
        return *todos().todoById(todo.id);
    }

    // The payload the server holds for the record (empty: none).
    QJsonObject onServer(const QString &recordId)
    {
        for (const QJsonObject &record : serverRecords(*backend.api, account)) {
            if (record.value(QStringLiteral("record_id")).toString() == recordId)
                return record.value(QStringLiteral("payload")).toObject();
        }
        return {};
    }

    TodoController &todos() { return inst.todos(); }
    SettingsController &settings() { return inst.settings(); }

    Backend &backend;
    MethodChannelRegistry channels;
    FakeWorkspaceChannel channel;
    QHash<QString, QString> folders;
    QSet<QString> refused;
    QWidget page;
    QStringList snackBars;
    Installation inst;
    Account account;
    RootNimboCoordinator *nimbo = nullptr;
};

} // namespace vellora::test
