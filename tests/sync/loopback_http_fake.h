/*
 * Collects bytes per socket until a whole request has arrived, parses it into a FakeRequest,
 * records it, and writes back what the handler returned before closing the connection. It all runs
 * on socket signals, so the thread that owns the fake must keep its event loop turning for an
 * answer to go out. A request is recorded before its handler runs, so a test can check the
 * recorded list as soon as its client has the answer.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A minimal HTTP/1.1 server on loopback for services that cannot be reached from here: every
// request is noted and answered by a handler, one request per connection.
namespace vellora::test {

struct FakeRequest
{
    QByteArray method;
    QByteArray target; // path and query
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Names compare without regard to case; the first match wins, and an absent header gives an
    // empty value, the same as one sent empty.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

struct FakeResponse
{
    int status = 200;
    QByteArray body;
    // Sent besides the content type and length (a redirect's Location, a Cache-Control).
    QList<std::pair<QByteArray, QByteArray>> headers = {};
};

class LoopbackHttpFake
{
public:
    using Handler = std::function<FakeResponse(const FakeRequest &)>;

    explicit LoopbackHttpFake(Handler handler)
        : m_handler(std::move(handler))
    {
        // Port 0 lets the system pick a free port, which baseUrl() reads back, so several fakes
        // can run side by side.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // The sockets are children of m_server, which is destroyed after m_buffers and m_requests;
    // with their handlers cut, no late signal can call read() on members already gone.
    ~LoopbackHttpFake()
    {
        for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
    }
    LoopbackHttpFake(const LoopbackHttpFake &) = delete;
    LoopbackHttpFake &operator=(const LoopbackHttpFake &) = delete;

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    const QList<FakeRequest> &requests() const { return m_requests; }

private:
    // Runs again for each chunk and parses from the start until the request is complete. For "POST
    // /x HTTP/1.1", "Content-Length: 2" and the body "{}", headerEnd is 35, so 35 + 4 + 2 = 41
    // bytes are needed.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        FakeRequest request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.front().trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            const QByteArray key = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({key, value});
            if (key.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        m_buffers.remove(socket);
        m_requests.append(request);
        const FakeResponse response = m_handler(request);
        QByteArray extra;
        for (const auto &[name, value] : response.headers)
            extra += name + ": " + value + "\r\n";
        socket->write("HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\nContent-Type: application/json\r\n"
                      + extra + "Connection: close\r\nContent-Length: " + QByteArray::number(response.body.size())
                      + "\r\n\r\n" + response.body);
        // Closes only after the pending answer has been written.
        socket->disconnectFromHost();
    }

    Handler m_handler;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<FakeRequest> m_requests;
};

} // namespace vellora::test
