#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <memory>

// A loopback TCP proxy in front of the server that can hold requests back: a request whose first
// line matches the hold rule waits (with everything after it on that connection) until released
// or forever. Lets a test order what two devices do on the wire, or leave a request unanswered.
namespace vellora::test {

class HoldingProxy
{
public:
    explicit HoldingProxy(quint16 upstreamPort)
        : m_upstreamPort(upstreamPort)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    ~HoldingProxy()
    {
        // The sockets go with the server; their signals must not reach this half-destroyed proxy.
        for (const auto &link : m_links) {
            QObject::disconnect(link->client, nullptr, nullptr, nullptr);
            QObject::disconnect(link->upstream, nullptr, nullptr, nullptr);
        }
        m_links.clear();
    }
    HoldingProxy(const HoldingProxy &) = delete;
    HoldingProxy &operator=(const HoldingProxy &) = delete;

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Requests whose first line matches are answered here with `status` and a PocketBase-style
    // refusal, never reaching the server (a route the server lacks or refuses); with a
    // "Retry-After" of `retryAfterSeconds` when that is above 0.
    void refuseWhen(std::function<bool(const QByteArray &requestLine)> rule, int status, int retryAfterSeconds = 0)
    {
        m_refuseRule = std::move(rule);
        m_refuseStatus = status;
        m_refuseRetryAfter = retryAfterSeconds;
    }
    // The first line of every request sent on or refused, in order.
    const QList<QByteArray> &requestLines() const { return m_requestLines; }
    qsizetype countRequests(const QByteArray &start) const
    {
        return std::count_if(m_requestLines.begin(), m_requestLines.end(),
                             [&](const QByteArray &line) { return line.startsWith(start); });
    }

    // Requests whose first line ("POST /api/... HTTP/1.1") matches are held from now on.
    void holdWhen(std::function<bool(const QByteArray &requestLine)> rule) { m_rule = std::move(rule); }
    int heldCount() const
    {
        int count = 0;
        for (const auto &link : m_links)
            count += link->held ? 1 : 0;
        return count;
    }
    // Stops holding and sends every held request on.
    void releaseAll()
    {
        m_rule = nullptr;
        for (const auto &link : m_links) {
            link->held = false;
            forward(*link);
        }
    }

private:
    struct Link
    {
        QTcpSocket *client = nullptr;
        QTcpSocket *upstream = nullptr;
        QByteArray pending;
        bool held = false;
    };

    void accept(QTcpSocket *client)
    {
        auto link = std::make_shared<Link>();
        link->client = client;
        link->upstream = new QTcpSocket(client);
        m_links.append(link);
        Link *raw = link.get();
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, raw] {
            raw->pending += raw->client->readAll();
            forward(*raw);
        });
        QObject::connect(raw->upstream, &QTcpSocket::connected, client, [this, raw] { forward(*raw); });
        QObject::connect(raw->upstream, &QTcpSocket::readyRead, client,
                         [raw] { raw->client->write(raw->upstream->readAll()); });
        QObject::connect(raw->upstream, &QTcpSocket::disconnected, client,
                         [raw] { raw->client->disconnectFromHost(); });
        QObject::connect(client, &QTcpSocket::disconnected, client, [this, raw] {
            raw->upstream->disconnectFromHost();
            // Removing the link frees it: take the socket first, and cut the upstream's handlers,
            // which outlive the link until the client is deleted and would touch it when the
            // upstream's own close arrives later.
            QTcpSocket *socket = raw->client;
            QObject::disconnect(raw->upstream, nullptr, socket, nullptr);
            m_links.removeIf([raw](const std::shared_ptr<Link> &l) { return l.get() == raw; });
            socket->deleteLater();
        });
        raw->upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
    }

    // Sends complete requests on, in order, until one must be held.
    void forward(Link &link)
    {
        if (link.upstream->state() != QAbstractSocket::ConnectedState)
            return;
        while (!link.held) {
            const qsizetype headerEnd = link.pending.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const QByteArray head = link.pending.left(headerEnd);
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n')) {
                if (line.trimmed().toLower().startsWith("content-length:"))
                    length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
            const qsizetype total = headerEnd + 4 + length;
            if (link.pending.size() < total)
                return;
            const QByteArray requestLine = head.left(head.indexOf("\r\n"));
            if (m_rule && m_rule(requestLine)) {
                link.held = true;
                return;
            }
            m_requestLines.append(requestLine);
            if (m_refuseRule && m_refuseRule(requestLine)) {
                const QByteArray body = QByteArrayLiteral("{\"status\":") + QByteArray::number(m_refuseStatus)
                                        + QByteArrayLiteral(",\"message\":\"Refused.\",\"data\":{}}");
                const QByteArray retryAfter = m_refuseRetryAfter > 0
                                                  ? "Retry-After: " + QByteArray::number(m_refuseRetryAfter) + "\r\n"
                                                  : QByteArray();
                link.client->write("HTTP/1.1 " + QByteArray::number(m_refuseStatus)
                                   + " Refused\r\nContent-Type: application/json\r\n" + retryAfter
                                   + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                link.pending.remove(0, total);
                continue;
            }
            link.upstream->write(link.pending.left(total));
            link.pending.remove(0, total);
        }
    }

    quint16 m_upstreamPort;
    QTcpServer m_server;
    std::function<bool(const QByteArray &)> m_rule;
    std::function<bool(const QByteArray &)> m_refuseRule;
    int m_refuseStatus = 404;
    int m_refuseRetryAfter = 0;
    QList<QByteArray> m_requestLines;
    QList<std::shared_ptr<Link>> m_links;
};

} // namespace vellora::test
