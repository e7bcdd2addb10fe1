#include "app/local_app_links.h"

#include "core/logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <unistd.h>

namespace vellora {

namespace {

// One line each way: the link (or nothing) and "\n", answered by "ok\n", or by "closing\n" (or
// "closing <language code>\n") from an instance that is quitting.
constexpr char kAnswer[] = "ok\n";
constexpr char kClosing[] = "closing";
constexpr int kConnectionTimeoutMs = 5000;
// A live instance accepts at once; a stale socket refuses at once.
constexpr int kProbeTimeoutMs = 1000;
// How long a start waits for another one to finish looking and listening.
constexpr int kTurnTimeoutMs = 5000;

// Somebody serves the socket.
bool answersOn(const QString &serverName)
{
    QLocalSocket probe;
    probe.connectToServer(serverName);
    const bool connected = probe.waitForConnected(kProbeTimeoutMs);
    probe.abort();
    return connected;
}

} // namespace

QString LocalAppLinks::serverName(const QString &socketFolder, const QString &dataFolder)
{
    // The same folder reached by another spelling (a link, a trailing "/") is the same instance.
    const QFileInfo data(dataFolder);
    QString canonical = data.canonicalFilePath();
    if (canonical.isEmpty())
        canonical = data.absoluteFilePath();
    // A digest, not the path: a socket's path must stay short.
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(canonical), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(socketFolder).filePath(QStringLiteral("vellora-links-") + QString::fromLatin1(digest));
}

QString LocalAppLinks::defaultServerName(const QString &dataFolder)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return serverName(runtime, dataFolder);
    // The temporary folder is shared by every user.
    return serverName(QDir::tempPath(), dataFolder) + QStringLiteral("-%1").arg(::getuid());
}

std::optional<QUrl> LocalAppLinks::acceptLink(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty() || trimmed.size() > kMaxLinkLength)
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1StringView("vellora") && scheme != QLatin1StringView("rararodazu"))
        return std::nullopt;
    return url;
}

std::optional<QUrl> LocalAppLinks::linkFromArguments(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (std::optional<QUrl> link = acceptLink(arguments.at(i)))
            return link;
    }
    return std::nullopt;
}

LocalAppLinks::Answer LocalAppLinks::forwardToRunningInstance(const QString &serverName,
                                                              const std::optional<QUrl> &link, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    QByteArray line = link ? link->toEncoded() : QByteArray();
    line.append('\n');
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs))
        return {};
    // The running instance answers once it has the line: only then may this one exit.
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    socket.disconnectFromServer();
    if (answer == kAnswer)
        return {.kind = Answer::Kind::taken};
    const QList<QByteArray> words = answer.simplified().split(' ');
    if (words.first() == kClosing) {
        const QString code = words.size() > 1 ? QString::fromLatin1(words.at(1)) : QString();
        return {.kind = Answer::Kind::closing, .language = appLanguageFromCode(code)};
    }
    return {};
}

LocalAppLinks::LocalAppLinks(QString serverName, std::optional<QUrl> initial, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
    , m_initial(std::move(initial))
{}

LocalAppLinks::~LocalAppLinks()
{
    stop();
    // Closing removes the socket; the data folder's lock still keeps later starts waiting until
    // this process has ended.
    delete m_server;
    m_server = nullptr;
}

bool LocalAppLinks::serve()
{
    if (m_server)
        return m_server->isListening();
    // A listen puts its socket in place of one already there, a live instance's too: two starts
    // at once take turns, each first asking whether somebody answers on the socket.
    QLockFile turn(m_serverName + QStringLiteral(".lock"));
    if (!turn.tryLock(kTurnTimeoutMs)) {
        qCWarning(lcApp) << "Links from other starts cannot be taken: another start holds the links socket";
        return false;
    }
    if (answersOn(m_serverName)) {
        qCInfo(lcApp) << "Another instance serves the links socket";
        return false;
    }
    m_server = new QLocalServer(this);
    // Only this user may hand links over.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &LocalAppLinks::onConnection);
    if (m_server->listen(m_serverName))
        return true;
    // Nobody answered on it: the socket of an ended instance.
    QLocalServer::removeServer(m_serverName);
    if (m_server->listen(m_serverName))
        return true;
    qCWarning(lcApp).noquote() << "Links from other starts cannot be taken:" << m_server->errorString();
    return false;
}

QCoro::Task<std::optional<QUrl>> LocalAppLinks::initialLink()
{
    // A copy: co_return of a non-const lvalue moves out of it (QCoro's forwarding return_value).
    co_return std::optional<QUrl>(m_initial);
}

void LocalAppLinks::listen(std::function<void(const QUrl &)> handler)
{
    m_stopped = false;
    m_handler = std::move(handler);
    const QList<QUrl> waiting = std::exchange(m_waiting, {});
    for (const QUrl &link : waiting)
        deliver(link);
}

void LocalAppLinks::stop()
{
    m_stopped = true;
    m_handler = {};
    m_waiting.clear();
}

void LocalAppLinks::onConnection()
{
    while (QLocalSocket *socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // A peer that says nothing is not kept.
        QTimer::singleShot(kConnectionTimeoutMs, socket, [socket] { socket->abort(); });
        onReadable(socket);
    }
}

void LocalAppLinks::onReadable(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLinkLength * 3 + 1)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaxLinkLength * 3 + 2).trimmed();
    if (m_stopped) {
        // The later start keeps its link and waits until this process has ended.
        QByteArray closing(kClosing);
        if (const std::optional<AppLanguage> language = m_language ? m_language() : std::nullopt)
            closing += ' ' + appLanguageCode(*language).toLatin1();
        socket->write(closing + '\n');
        socket->flush();
        socket->disconnectFromServer();
        return;
    }
    socket->write(kAnswer);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT activationRequested();
    if (line.isEmpty())
        return;
    const std::optional<QUrl> link = acceptLink(QString::fromUtf8(line));
    if (!link) {
        qCInfo(lcApp) << "A link of another kind from a later start was dropped";
        return;
    }
    deliver(*link);
}

void LocalAppLinks::deliver(const QUrl &link)
{
    if (m_handler)
        m_handler(link);
    else if (!m_stopped)
        m_waiting.append(link);
}

} // namespace vellora
