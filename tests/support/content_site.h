#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A content site on loopback: each path answers a status and body, or holds its answer back until
// the test releases it (a path held for ever is a server that never answers). Unknown paths get
// 404. Requests are noted in the order they arrived.
namespace vellora::test {

class ContentSite
{
public:
    ContentSite()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    ~ContentSite()
    {
        for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
    }
    ContentSite(const ContentSite &) = delete;
    ContentSite &operator=(const ContentSite &) = delete;

    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // The path under which the documents are published.
    static QByteArray documents() { return "/CDN/Android/Release/2.3/"; }

    void serve(const QByteArray &path, int status, const QByteArray &body)
    {
        m_routes.insert(path, Route{status, body, false});
    }
    // Requests of `path` get no answer until release(path).
    void hold(const QByteArray &path) { m_routes[path].held = true; }
    // Answers the held requests of `path` with what it serves now, and later ones at once.
    void release(const QByteArray &path)
    {
        Route &route = m_routes[path];
        route.held = false;
        const QList<QPointer<QTcpSocket>> waiting = m_waiting.take(path);
        for (const QPointer<QTcpSocket> &socket : waiting) {
            if (socket)
                answer(socket, route);
        }
    }
    int waitingCount(const QByteArray &path) const { return static_cast<int>(m_waiting.value(path).size()); }
    const QList<QByteArray> &requests() const { return m_requests; }

private:
    struct Route
    {
        int status = 404;
        QByteArray body;
        bool held = false;
    };

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QByteArray path = buffer.left(buffer.indexOf("\r\n")).split(' ').value(1);
        m_buffers.remove(socket);
        m_requests.append(path);
        const Route route = m_routes.value(path);
        if (route.held)
            m_waiting[path].append(socket);
        else
            answer(socket, route);
    }

    static void answer(QTcpSocket *socket, const Route &route)
    {
        socket->write("HTTP/1.1 " + QByteArray::number(route.status)
                      + " Content\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(route.body.size()) + "\r\n\r\n" + route.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, Route> m_routes;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QByteArray, QList<QPointer<QTcpSocket>>> m_waiting;
    QList<QByteArray> m_requests;
};

} // namespace vellora::test
