#pragma once

#include "app/root_services.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace vellora {

// Links that open the app: the one on its command line, and those that later starts of the
// program hand over through a per-user local socket, so that only one instance runs per user.
// A handed-over link is untrusted: only links of the app's own schemes are taken, and link texts
// are never logged (a sign-in callback carries its code).
class LocalAppLinks final
    : public QObject
    , public AppLinkSource
{
    Q_OBJECT

public:
    // A link text longer than this is refused.
    static constexpr qsizetype kMaxLinkLength = 4096;

    // $XDG_RUNTIME_DIR/vellora-links, else "vellora-links-<uid>" in the temporary folder.
    static QString defaultServerName();
    // The link of the app's schemes ("vellora", "rararodazu", any letter case) among the
    // arguments (the program's name first, as QCoreApplication::arguments gives them).
    static std::optional<QUrl> linkFromArguments(const QStringList &arguments);
    // The text as a link of the app's schemes, or none (another scheme, not a valid URL, too long).
    static std::optional<QUrl> acceptLink(QStringView text);
    // Hands the link (none: only "come to the front") to the instance serving `serverName`; true
    // when one took it. Blocks up to `timeoutMs`; meant for the start, before the event loop runs.
    static bool forwardToRunningInstance(const QString &serverName, const std::optional<QUrl> &link,
                                         int timeoutMs = 3000);

    LocalAppLinks(QString serverName, std::optional<QUrl> initial, QObject *parent = nullptr);
    ~LocalAppLinks() override;

    // Starts taking links from later starts; a stale socket of an ended instance is replaced.
    // False when the socket cannot be served, or another instance serves it (its socket stays).
    bool serve();

    QCoro::Task<std::optional<QUrl>> initialLink() override;
    // Links that came before this are handed over first, in order.
    void listen(std::function<void(const QUrl &)> handler) override;
    void stop() override;

Q_SIGNALS:
    // A later start asked this instance to come to the front.
    void activationRequested();

private:
    void onConnection();
    void onReadable(QLocalSocket *socket);
    void deliver(const QUrl &link);

    QString m_serverName;
    std::optional<QUrl> m_initial;
    QLocalServer *m_server = nullptr;
    std::function<void(const QUrl &)> m_handler;
    QList<QUrl> m_waiting;
    bool m_stopped = false;
};

} // namespace vellora
