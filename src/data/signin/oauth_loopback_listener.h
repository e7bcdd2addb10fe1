#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace vellora {

// The one-shot redirect target of a browser sign-in: an HTTP listener on 127.0.0.1 (a port the
// system picks) that takes exactly one answer on its callback path whose "state" is the expected
// one, shows the browser a closing page and stops listening. Requests for other paths are answered
// 404 and do not count; a callback with another state fails the sign-in.
class OAuthLoopbackListener final : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kCallbackPath = "/callback";
    static constexpr qsizetype kMaxRequestBytes = 16 * 1024;

    // Deleted with deleteLater, like SignInWaiter.
    static std::shared_ptr<OAuthLoopbackListener> create(QString expectedState);

    // False when no port could be opened.
    bool listen();
    // "http://127.0.0.1:<port>/callback"
    QString redirectUri() const;

    bool isFinished() const { return m_finished; }
    // The callback's query, once it arrived with the right state.
    const std::optional<QUrlQuery> &query() const { return m_query; }
    const std::exception_ptr &error() const { return m_error; }
    // Ends the wait with `error` (a newer attempt, the time-out) and stops listening.
    void fail(std::exception_ptr error);

Q_SIGNALS:
    void finished();

private:
    explicit OAuthLoopbackListener(QString expectedState);
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int status, const QByteArray &page);
    void finish();

    QString m_expectedState;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    bool m_finished = false;
    std::optional<QUrlQuery> m_query;
    std::exception_ptr m_error;
};

} // namespace vellora
