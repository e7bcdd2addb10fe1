/*
 * Serves the HTTP request that brings the browser back from a sign-in, with just enough of the
 * protocol to do so. Each accepted socket collects its bytes in m_buffers until the headers are
 * complete; read() then checks method, path and state, answer() sends a page and closes the
 * socket, and finish() records the end, stops listening and queues the signal. The first outcome
 * stands: fail() does nothing after it, and a later callback is answered 404.
 */
#include "data/signin/oauth_loopback_listener.h"

#include "core/errors.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

namespace vellora {

namespace {

QByteArray page(const char *zh, const char *en)
{
    return QByteArrayLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Vellora</title></head>"
                             "<body style=\"font-family:sans-serif;text-align:center;margin-top:4em\"><p>")
           + zh + "</p><p>" + en + "</p></body></html>";
}

} // namespace

std::shared_ptr<OAuthLoopbackListener> OAuthLoopbackListener::create(QString expectedState)
{
    // The last reference can be dropped by the coroutine that finished() resumes, while the signal
    // is still being emitted, so deletion waits for the event loop.
    return std::shared_ptr<OAuthLoopbackListener>(new OAuthLoopbackListener(std::move(expectedState)),
                                                  [](OAuthLoopbackListener *listener) { listener->deleteLater(); });
}

OAuthLoopbackListener::OAuthLoopbackListener(QString expectedState)
    : m_expectedState(std::move(expectedState))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Answered sockets outlive the listener, so the closing page still reaches the browser.
            socket->setParent(nullptr);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // A browser that gives up half-way leaves no buffer behind for a later socket at the
            // same address.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] { m_buffers.remove(socket); });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    });
}

bool OAuthLoopbackListener::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString OAuthLoopbackListener::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(kCallbackPath));
}

void OAuthLoopbackListener::fail(std::exception_ptr error)
{
    if (m_finished)
        return;
    m_error = std::move(error);
    finish();
}

void OAuthLoopbackListener::finish()
{
    m_finished = true;
    m_server.close();
    QMetaObject::invokeMethod(this, &OAuthLoopbackListener::finished, Qt::QueuedConnection);
}

void OAuthLoopbackListener::answer(QTcpSocket *socket, int status, const QByteArray &body)
{
    m_buffers.remove(socket);
    // More bytes on an answered socket must not start a new request or a second answer.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                  + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                    "Connection: close\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Closes only after the bytes written above have been sent.
    socket->disconnectFromHost();
}

void OAuthLoopbackListener::read(QTcpSocket *socket)
{
    // answer() removes this entry, so the reference must not be used after a call to it.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // A request can arrive in pieces. The limit applies to headers that are still incomplete, and
    // an oversized one is refused without ending the sign-in.
    if (headerEnd < 0) {
        if (buffer.size() > kMaxRequestBytes)
            answer(socket, 400, page("请求无效。", "Bad request."));
        return;
    }
    // "GET /callback?code=a&state=b HTTP/1.1" splits into the method, the target and the version;
    // value() gives an empty array for a missing piece instead of reading out of range.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QUrl target(QString::fromLatin1(requestLine.value(1)));
    if (requestLine.value(0) != "GET" || target.path() != QLatin1String(kCallbackPath) || m_finished) {
        answer(socket, 404, page("未找到页面。", "Not found."));
        return;
    }
    const QUrlQuery query(target);
    if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_expectedState) {
        // Not the answer to the request this app made.
        answer(socket, 400,
               page("登录请求无效，请回到应用重试。", "This sign-in request is not valid; try again in the app."));
        fail(std::make_exception_ptr(AppError(AppErrorCode::authGoogleFailed)));
        return;
    }
    if (query.hasQueryItem(QStringLiteral("error")))
        answer(socket, 200,
               page("登录未完成，可以关闭此页面。", "Sign-in was not completed. You can close this page."));
    else
        answer(socket, 200,
               page("登录已完成，可以关闭此页面并回到应用。",
                    "Signed in. You can close this page and return to the app."));
    // An "error" answer is stored as a query too; the service reads it and picks the exception.
    m_query = query;
    finish();
}

} // namespace vellora
