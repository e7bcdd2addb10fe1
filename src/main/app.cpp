#include "main/app.h"

#include "app/app_review_service.h"
#include "app/root_nimbo_claim.h"
#include "app/root_nimbo_coordinator.h"
#include "app/root_sync_coordinator.h"
#include "app/vellora_app.h"
#include "core/async.h"
#include "core/background.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/package_info.h"
#include "data/local/account_local_workspace_store.h"
#include "data/preferences/sqlite_preferences_store.h"
#include "data/remote/secret_store.h"
#include "features/startup/app_screens.h"
#include "features/startup/startup_gate.h"
#include "main/app_frame.h"
#include "platform/desktop_url_opener.h"
#include "platform/qt_file_dialogs.h"
#include "ui/navigator.h"
#include "ui/theme_manager.h"

#include <QCoroFuture>

#include <QPromise>
#include <QScopeGuard>

namespace vellora {

// The root's view of the window: the frame while it exists. The window may go before the root has
// finished shutting down; what the root asks of it then is dropped.
class App::FrameView final : public RootView
{
public:
    explicit FrameView(App &app)
        : m_app(app)
    {}

    void applyFrame(const FrameState &state) override
    {
        if (m_app.m_frame)
            m_app.m_frame->applyFrame(state);
    }

    void showMessage(const QString &text) override
    {
        if (m_app.m_frame)
            m_app.m_frame->showMessage(text);
    }

    // The root's questions (the guest-data merge) are asked in the window.
    QCoro::Task<std::optional<bool>> ask(RootQuestion question) override
    {
        if (!m_app.m_frame)
            co_return std::nullopt;
        QCoro::Task<std::optional<bool>> asking = m_app.m_frame->ask(std::move(question));
        co_return co_await std::move(asking);
    }

private:
    App &m_app;
};

App::App(QObject *parent)
    : QObject(parent)
    , m_secrets(KeyringOrFileSecretStore::createDefault())
    , m_theme(std::make_unique<ThemeManager>())
    , m_view(std::make_unique<FrameView>(*this))
{
    m_browser = std::make_unique<DesktopUrlOpener>();
}

App::~App()
{
    // The root's destructor waits for a shutdown nobody awaited; the store then waits for its
    // last write.
    if (m_frame)
        m_frame->navigator()->setLocalizationScope(nullptr);
    m_root.reset();
    m_preferences.reset();
    m_secrets.reset();
}

QWidget *App::mainView(QWidget *parent)
{
    if (!m_frame) {
        m_frame = new AppFrame(*m_theme, parent);
        m_fileDialogs = std::make_unique<QtFileDialogs>(m_frame);
    }
    return m_frame;
}

bool App::isChinese() const
{
    return m_root ? m_root->localization().isChinese() : true;
}

void App::setAppLinks(std::unique_ptr<AppLinkSource> links)
{
    m_appLinks = std::move(links);
}

void App::setContentSource(ContentSourceOptions source)
{
    m_contentSource = std::move(source);
}

void App::start()
{
    if (m_starting || m_shuttingDown)
        return;
    m_starting = true;
    m_started = std::make_shared<QPromise<void>>();
    m_started->start();
    startDetached(openAndStartRoot(), QStringLiteral("Starting the application"));
}

QCoro::Task<void> App::openAndStartRoot()
{
    QPointer<App> self(this);
    const std::shared_ptr<QPromise<void>> started = m_started;
    const auto over = qScopeGuard([started] { started->finish(); });
    QFuture<std::shared_ptr<PreferencesStore>> opening = inBackground([]() -> std::shared_ptr<PreferencesStore> {
        try {
            // The copies kept for other accounts are read when a switch asks for them: the
            // window waits for the open, not for them.
            return SqlitePreferencesStore::open(SqlitePreferencesStore::defaultFilePath(),
                                                {QString(kAccountWorkspaceKeyPrefix)});
        } catch (const StateError &error) {
            // The app still runs: settings in memory, and nothing is saved over what is stored.
            qCCritical(lcApp).noquote() << "The preferences store cannot be opened:" << error.text();
            return nullptr;
        }
    });
    std::shared_ptr<PreferencesStore> preferences = co_await opening;
    if (!self)
        co_return;
    m_preferences = std::move(preferences);
    // Quit while the store was opening: nothing to start, nothing to save.
    if (m_shuttingDown)
        co_return;
    RootDependencies dependencies{
        .preferences = m_preferences.get(),
        .clock = SystemClock::instance(),
        .timers = Timers::system(),
        .secrets = m_secrets.get(),
        .view = m_view.get(),
        .fileDialogs = m_fileDialogs.get(),
        .channels = &m_channels,
        .browser = m_browser.get(),
        .contentSource = m_contentSource,
    };
    dependencies.services.appLinks = std::move(m_appLinks);
    dependencies.services.sync = [](VelloraApp &root) { return std::make_unique<RootSyncCoordinator>(root); };
    dependencies.services.nimbo = [](VelloraApp &root) {
        return std::make_unique<RootNimboCoordinator>(root, rootNimboClaimRunner());
    };
    dependencies.services.review = [preferences = m_preferences.get()](std::function<bool()> focusSessionRunning) {
        return makeDesktopAppReview(preferences, SystemClock::instance(), Timers::system(),
                                    std::make_shared<BuildPackageInfoReader>(), std::move(focusSessionRunning));
    };
    dependencies.screens = appScreens(m_frame ? m_frame->navigator() : nullptr,
                                      [self]() -> VelloraApp * { return self ? self->m_root.get() : nullptr; });
    m_root = std::make_unique<VelloraApp>(std::move(dependencies));
    connect(m_root.get(), &VelloraApp::activationRequested, this, &App::activationRequested);
    // The kit's own texts (back, close) follow the language setting.
    if (m_frame)
        m_frame->navigator()->setLocalizationScope(&m_root->localization());
    m_root->start();
    if (m_frame)
        m_frame->navigator()->setRootPage(makeStartupGate(*m_root));
    qCInfo(lcApp) << "Application started";
}

QCoro::Task<void> App::shutdown()
{
    QPointer<App> self(this);
    m_shuttingDown = true;
    // Links that come now are not taken: a later start hears that this one is closing (the root
    // does the same with the links once it has them).
    if (m_appLinks)
        m_appLinks->stop();
    if (m_started && !m_started->future().isFinished()) {
        QFuture<void> starting = m_started->future();
        co_await starting;
        if (!self)
            co_return;
    }
    if (!m_root)
        co_return;
    QCoro::Task<void> shuttingDown = m_root->shutdown();
    co_await std::move(shuttingDown);
}

void App::cutShortShutdown()
{
    if (m_root && m_shuttingDown)
        m_root->cutShortShutdown();
}

} // namespace vellora
