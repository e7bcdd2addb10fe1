// Without a sync stack, the root's WeChat links still reach the account state's sign-in service.
#include "app/idle_services.h"
#include "application/state/settings_controller.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/fake_url_opener.h"
#include "support/test_main.h"

#include <QCoroFuture>

#include <QUrlQuery>

using namespace vellora;
using namespace vellora::test;

namespace {

// The values go into the query without percent-encoding, so callers pass plain text such as
// code-1. One arg call inserts both, which keeps a marker inside the code from being replaced by
// the state.
QUrl callback(const QString &code, const QString &state)
{
    return QUrl(QStringLiteral("vellora://wechat?wechat_code=%1&wechat_state=%2").arg(code, state));
}

// The test does not choose the state, so it reads it back from the page the service opened and
// echoes it in the callback.
QString stateOf(const QUrl &page)
{
    return QUrlQuery(page).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
}

} // namespace

class IdleSyncCoordinatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weChatLinksReachTheSignInService()
    {
        MemoryPreferencesStore prefs;
        FakeUrlOpener browser;
        // The opener is passed by address, so it is declared first and outlives the service and
        // the settings that share it.
        auto weChat = std::make_shared<WeChatSignInService>(
            WeChatWebConfig{QStringLiteral("wx0123456789abcdef"), QStringLiteral("https://open.weixin.example"),
                            QStringLiteral("https://www.example.com/wechat/callback")},
            &browser);
        SettingsController settings(&prefs, SystemClock::instance());
        SettingsAccountServices services;
        // Nothing answers at this address.
        services.addresses = {QStringLiteral("http://127.0.0.1:1"), QStringLiteral("http://127.0.0.1:1")};
        services.weChat = weChat;
        services.browser = &browser;
        services.preferredLanguages = []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("zh")}; };
        services.checkSignInAtLoad = false;
        settings.setAccountServices(std::move(services));
        await([](QFuture<void> loaded) -> QCoro::Task<void> { co_await loaded; }(settings.loaded()));
        QVERIFY(settings.showsWeChatSignIn());
        IdleSyncCoordinator sync(settings);

        // A link answering the waiting attempt completes it.
        weChat->setTimeout(std::chrono::seconds(10));
        // A QCoro task runs at once up to its first wait, so the page is already in browser.opened
        // when the next line reads its state.
        QCoro::Task<WeChatSignInResult> waiting = weChat->authenticate();
        await(sync.ingestWeChatCallback(callback(QStringLiteral("code-1"), stateOf(browser.opened.back()))));
        QCOMPARE(await(std::move(waiting)).code, QStringLiteral("code-1"));

        // A late one waits for the redirect step, which takes it even when the server cannot be
        // reached, and does not fail.
        weChat->setTimeout(std::chrono::milliseconds(50));
        // This attempt ends unanswered after 50 ms, yet its page stays last in browser.opened, so
        // the next callback carries the state of an attempt that is over.
        QVERIFY_THROWS_EXCEPTION(WeChatSignInCanceledException, await(weChat->authenticate()));
        await(sync.ingestWeChatCallback(callback(QStringLiteral("code-2"), stateOf(browser.opened.back()))));
        // Authenticating is a passing state that is false again at the end, so a listener on
        // changed has to remember that it was seen.
        bool triedTheServer = false;
        QObject::connect(&settings, &SettingsController::changed, &settings,
                         [&] { triedTheServer = triedTheServer || settings.syncAuthenticating(); });
        await(sync.completePendingWeChatWebRedirect());
        QVERIFY(triedTheServer);
        QVERIFY(!weChat->takePendingCallback());
        QVERIFY(!settings.syncUserId());
        QVERIFY(!settings.syncAuthenticating());
    }
};

VELLORA_TEST_MAIN_CORE(IdleSyncCoordinatorTest)

#include "idle_sync_coordinator_test.moc"
