#pragma once

#include "app/root_services.h"
#include "application/state/settings_enums.h"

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
// program hand over through a local socket of the user and the data folder, so that only one
// instance runs per data folder. A handed-over link is untrusted: only links of the app's own
// schemes are taken, and link texts are never logged (a sign-in callback carries its code).
// Once stopped (the program is quitting) the socket stays until this object goes, and later
// starts are answered that this instance is closing, so they wait for it instead of starting on
// the same files.
class LocalAppLinks final
    : public QObject
    , public AppLinkSource
{
    Q_OBJECT

public:
    // A link text longer than this is refused.
    static constexpr qsizetype kMaxLinkLength = 4096;

    // What a running instance answered a later start.
    struct Answer
    {
        enum class Kind {
            // Nobody serves the socket (or answered in time).
            nobody,
            // It took the link and comes to the front.
            taken,
            // It is quitting: the link was not taken.
            closing,
        };
        Kind kind = Kind::nobody;
        // The closing instance's language, when it said.
        std::optional<AppLanguage> language{};
    };

    // "vellora-links-" and a digest of the data folder's canonical path, in `socketFolder`.
    static QString serverName(const QString &socketFolder, const QString &dataFolder);
    // serverName in $XDG_RUNTIME_DIR, else in the temporary folder with the user id in the name.
    static QString defaultServerName(const QString &dataFolder);
    // The link of the app's schemes ("vellora", "rararodazu", any letter case) among the
    // arguments (the program's name first, as QCoreApplication::arguments gives them).
    static std::optional<QUrl> linkFromArguments(const QStringList &arguments);
    // The text as a link of the app's schemes, or none (another scheme, not a valid URL, too long).
    static std::optional<QUrl> acceptLink(QStringView text);
    // Hands the link (none: only "come to the front") to the instance serving `serverName`. Blocks
    // up to `timeoutMs` per step; meant for the start, before the event loop runs.
    static Answer forwardToRunningInstance(const QString &serverName, const std::optional<QUrl> &link,
                                           int timeoutMs = 3000);

    LocalAppLinks(QString serverName, std::optional<QUrl> initial, QObject *parent = nullptr);
    ~LocalAppLinks() override;

    // Starts taking links from later starts; a stale socket of an ended instance is replaced.
    // False when the socket cannot be served, or another instance serves it (its socket stays).
    bool serve();

    // The language a closing answer names (asked when it is given; none: it names none).
    void setLanguageSource(std::function<std::optional<AppLanguage>()> language) { m_language = std::move(language); }

    QCoro::Task<std::optional<QUrl>> initialLink() override;
    // Links that came before this are handed over first, in order.
    void listen(std::function<void(const QUrl &)> handler) override;
    // No more links are taken; later starts are told this instance is closing.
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
    std::function<std::optional<AppLanguage>()> m_language;
    QList<QUrl> m_waiting;
    bool m_stopped = false;
};

} // namespace vellora
