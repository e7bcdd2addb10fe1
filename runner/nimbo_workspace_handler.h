#pragma once

#include "core/method_channel.h"
#include "runner/host_defaults.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vellora::runner {

// The host side of the workspace channel: which folder each Worker may work in, counted access
// around the application's file work there, the folder chooser, and opening a terminal.
//
// A grant is the folder the user chose, kept per Worker id in the host settings under the same
// keys as ever ("nimbo.workspace.bookmarks" holds the granted folder, "nimbo.workspace.paths" the
// path last resolved for it, plus the single "nimbo.workspace.bookmark"/"nimbo.workspace.path" of
// the one-folder days), so a configuration from before the Worker list is still found. The Worker
// id of a call is the trimmed "workerId" argument, or "__legacy__" without one.
//
// Beside the methods every host serves, "moveWorkspace" ("fromWorkerId" → "workerId") hands the
// grant the Worker dialog picked under a draft id to the Worker once it is saved, so a cancelled
// edit never touches the Worker's own grant.
class NimboWorkspaceHost
{
public:
    static inline const QString kLegacyWorkerId = QStringLiteral("__legacy__");
    static inline const QString kLegacyDefaultWorkerId = QStringLiteral("worker_legacy_default");

    // Whether this process may read, write and enter the folder.
    using FolderAccessCheck = std::function<bool(const QString &path)>;
    // Opens a terminal running the command: none on success, else the reason (may be empty).
    using TerminalLauncher = std::function<std::optional<QString>(const QString &command)>;
    // Whether the host's own texts (the chooser, the error messages) are Chinese, asked at each
    // call: the app's language setting.
    using LanguageSource = std::function<bool()>;

    // `window` carries the folder chooser; none (or hidden) answers NO_WINDOW.
    NimboWorkspaceHost(std::shared_ptr<HostDefaults> defaults, QPointer<QWidget> window,
                       TerminalLauncher launchTerminal, FolderAccessCheck canUseFolder = defaultFolderAccessCheck());

    // Chinese until a language source is set.
    void setLanguageSource(LanguageSource chinese) { m_chinese = std::move(chinese); }

    // For the channel registry; the handler keeps `host` alive.
    static MethodHandler handler(std::shared_ptr<NimboWorkspaceHost> host);
    QCoro::Task<MethodResult> handle(MethodCall call);

    // Begun and not yet ended accesses of a Worker (0 without any).
    int openAccessCount(const QString &workerId) const;

    // Read, write and enter permission for this process's effective user.
    static FolderAccessCheck defaultFolderAccessCheck();
    // Where the folder chooser ended: the folder the user went down into when the current folder
    // lies below the chosen one, else the chosen folder, else the current folder; empty for none.
    static QString resolvedChosenFolder(const QString &chosen, const QString &current);

private:
    struct OpenAccess
    {
        QString path;
        int count = 0;
    };

    QCoro::Task<MethodResult> pickWorkspace(QString workerId);
    MethodResult saveWorkspace(const QString &folder, const QString &workerId);
    MethodResult clearWorkspace(const QString &workerId);
    MethodResult moveWorkspace(const QVariant &arguments, const QString &workerId);
    MethodResult workspacePath(const QString &workerId) const;
    MethodResult beginAccess(const QString &workerId);
    MethodResult endAccess(const QString &workerId);
    MethodResult launchInTerminal(const QVariant &arguments);

    // The host's text in the app's language.
    QString text(const char16_t *chinese, const char16_t *english) const;

    // The stored grant and path of a Worker, with the legacy fallbacks.
    std::optional<QString> grantFor(const QString &workerId) const;
    std::optional<QString> pathFor(const QString &workerId) const;

    std::shared_ptr<HostDefaults> m_defaults;
    QPointer<QWidget> m_window;
    TerminalLauncher m_launchTerminal;
    FolderAccessCheck m_canUseFolder;
    LanguageSource m_chinese;
    QHash<QString, OpenAccess> m_openAccesses;
};

} // namespace vellora::runner
