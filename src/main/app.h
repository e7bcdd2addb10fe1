#pragma once

#include "core/method_channel.h"
#include "data/remote/content_documents.h"

#include <QCoroTask>

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;
template<typename T>
class QPromise;

namespace vellora {

class AppFrame;
class AppLinkSource;
class DesktopUrlOpener;
class PreferencesStore;
class QtFileDialogs;
class RootView;
class SecretStore;
class ThemeManager;
class VelloraApp;

// The application library's entry point. The host creates it, registers its channel handlers in
// channels(), puts mainView() into its window and calls start(). App never sees the host's types.
// It opens the preferences store in the data folder and runs the root over the window's frame.
// The host awaits shutdown() before it lets the window go; going away without that, it still
// waits until the root has saved everything (the root logs that it was not shut down).
class App final : public QObject
{
    Q_OBJECT

public:
    explicit App(QObject *parent = nullptr);
    ~App() override;

    MethodChannelRegistry &channels() { return m_channels; }

    // The content of the main window, owned by the caller's widget tree: the navigator, whose
    // first page is the start-up view.
    QWidget *mainView(QWidget *parent);

    // Opens the preferences store off the UI thread (it reads every stored value, the to-dos
    // included), then starts the root; the window paints meanwhile.
    void start();
    // Releases the root in order; completes once its work under way has ended and the last save
    // is committed. The host awaits it on quit, while its window and channel handlers still exist.
    // Asked while the store is still opening, it waits for that and starts no root.
    QCoro::Task<void> shutdown();
    // The shutdown under way stops waiting on servers now (VelloraApp::cutShortShutdown).
    void cutShortShutdown();

    // Links from outside (the command line, later starts); before start(). None: no links.
    void setAppLinks(std::unique_ptr<AppLinkSource> links);
    // Where content documents come from; before start(). None: the content server.
    void setContentSource(ContentSourceOptions source);

    // None until the store is open.
    VelloraApp *root() const { return m_root.get(); }
    // Whether the screens speak Chinese: the language setting once the root runs, Chinese before
    // (as the kit's own texts). The host's own texts, its dialogs and channel errors, follow it.
    bool isChinese() const;

Q_SIGNALS:
    // The user asked for the app from outside it (a tapped notification): the host brings its
    // window forward.
    void activationRequested();

private:
    class FrameView;

    QCoro::Task<void> openAndStartRoot();

    MethodChannelRegistry m_channels;
    bool m_starting = false;
    bool m_shuttingDown = false;
    // Finished once the start is over (the root started, or not to be started).
    std::shared_ptr<QPromise<void>> m_started;
    std::shared_ptr<PreferencesStore> m_preferences;
    // The keyring, or the data folder's secrets file where no keyring runs.
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<ThemeManager> m_theme;
    std::unique_ptr<QtFileDialogs> m_fileDialogs;
    // The default browser, for Google and WeChat sign-in.
    std::unique_ptr<DesktopUrlOpener> m_browser;
    QPointer<AppFrame> m_frame;
    std::unique_ptr<FrameView> m_view;
    std::unique_ptr<AppLinkSource> m_appLinks;
    std::optional<ContentSourceOptions> m_contentSource;
    std::unique_ptr<VelloraApp> m_root;
};

} // namespace vellora
