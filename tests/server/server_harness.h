#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

// Helpers of the server tests: the real vellora-server process on loopback and a small HTTP client.
namespace vellora::test {

// The PostgreSQL URL of the test cluster (VELLORA_TEST_POSTGRES_URL), or empty when none is set up.
QString postgresUrl();
// The vellora-server the tests start: VELLORA_TEST_SERVER_BINARY when set (a sanitized or an
// installed server, say), else the one of this build.
QString serverBinary();
// The server with its test hooks on (a clock the test moves, a count of password hashes), built
// for the tests only: VELLORA_TEST_HOOKS_SERVER_BINARY when set, else the one of this build.
QString testHooksServerBinary();

struct HttpReply
{
    int status = 0;
    QByteArray body;
    QJsonObject object;
    // Header names in lower case.
    QHash<QByteArray, QByteArray> headers;
    QString message() const { return object.value(QStringLiteral("message")).toString(); }
};

struct HttpCall
{
    QByteArray method = "GET";
    QString path = {};
    QByteArray body = {};
    QString token = {};
    QByteArray contentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> headers = {};
};

class Api
{
public:
    explicit Api(QString baseUrl);

    HttpReply get(const QString &path, const QString &token = {});
    HttpReply post(const QString &path, const QJsonObject &body, const QString &token = {});
    HttpReply patch(const QString &path, const QJsonObject &body, const QString &token = {});
    HttpReply remove(const QString &path, const QString &token = {});
    HttpReply send(const HttpCall &call);
    // Sends every call at once and waits for all answers (in call order).
    QList<HttpReply> sendAll(const QList<HttpCall> &calls);
    QNetworkReply *start(const HttpCall &call);

private:
    QString m_baseUrl;
    QNetworkAccessManager m_network;
};

// The "code" of the field error for `field` in a refusal's "data", or empty.
QString fieldCode(const HttpReply &reply, const QString &field);

// Sends calls through several clients at once (each call with its client) and waits for all.
QList<HttpReply> sendConcurrently(const QList<std::pair<Api *, HttpCall>> &calls);

class ServerProcess
{
public:
    // `settings` becomes settings.json in the data folder; `databaseUrl` empty means SQLite there.
    // `dataDir` empty means a fresh temporary folder. Every test client shares 127.0.0.1, so the
    // sign-ups and code requests per address are not limited unless `settings` names
    // "signUpLimit" or "otpAddressRequestLimit".
    explicit ServerProcess(const QJsonObject &settings = {}, const QString &databaseUrl = {},
                           const QString &dataDir = {});
    ~ServerProcess();

    // Runs testHooksServerBinary() instead of the plain server; call before start.
    void useTestHooks() { m_binary = testHooksServerBinary(); }
    // Starts the process and waits for its port; false (with the output in `error`) when it fails.
    bool start(QString *error = nullptr);
    // SIGTERM, then waits for the exit; gives the exit code, or -1 when it did not end in time.
    int stop(int timeoutMs = 15000);

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString dataDir() const { return m_dataDir; }
    QString databaseFile() const { return m_dataDir + QStringLiteral("/vellora.db"); }
    QProcess &process() { return m_process; }
    QString standardError();

private:
    void collectStandardError();

    std::unique_ptr<QTemporaryDir> m_ownDir;
    QString m_binary = serverBinary();
    QString m_dataDir;
    QString m_databaseUrl;
    QProcess m_process;
    QByteArray m_stderr;
    qsizetype m_reported = 0;
    int m_port = 0;
};

// Reads one HTTP response (headers and a Content-Length body) from a raw socket; what came so far
// when nothing more arrives within `timeoutMs`.
QByteArray readRawResponse(QTcpSocket &socket, int timeoutMs = 10000);
// The status of a raw response ("HTTP/1.1 413 ..." gives 413), or 0.
int rawStatus(const QByteArray &response);

// Moves the clock of a server with test hooks `seconds` on; false when it refused.
bool advanceClock(Api &api, qint64 seconds);
// The password hashes a server with test hooks has made so far (checks included), or -1.
qint64 passwordHashes(Api &api);

// A fresh address, unique across runs that share a database.
QString uniqueEmail(const QString &prefix = QStringLiteral("user"));
// The 6-digit code of the newest mail to `email` in the outbox folder, or empty.
QString readCode(const QString &dataDir, const QString &email);
// The text (headers and body) of the newest mail to `email` in the outbox folder, or empty.
QString lastMail(const QString &dataDir, const QString &email);
// The number of mails to `email` in the outbox folder.
int mailCount(const QString &dataDir, const QString &email);

struct Account
{
    QString id;
    QString email;
    QString token;
};

inline const QString kPassword = QStringLiteral("correct horse 1");

// Signs up, confirms the e-mailed code, sets `kPassword` with a second code (the first code
// verification replaces the sign-up's password) and signs in with it.
Account createAccount(Api &api, const QString &dataDir, const QString &email = {});

// A "todo" sync record body.
QJsonObject todoRecord(const QString &recordId, const QJsonObject &payload, int revision = 1);

} // namespace vellora::test
