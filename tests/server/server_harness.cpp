/*
 * Starts a real server process for the tests and talks to it over loopback HTTP. A ServerProcess
 * writes settings.json into its data folder, launches the binary and learns the port from the
 * banner on standard output, so its base URL is usable only once start has returned true. An Api
 * on that URL passes its get, post, patch and remove calls through send and sendAll into
 * sendConcurrently, which blocks until the replies are collected. The mail helpers read the outbox
 * under the same data folder, so createAccount needs an Api and a folder that belong to one
 * server.
 */
#include "server_harness.h"

#include "support/coro.h"

#include <QCoroNetworkReply>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <csignal>

namespace vellora::test {

QString postgresUrl()
{
    return qEnvironmentVariable("VELLORA_TEST_POSTGRES_URL");
}

QString serverBinary()
{
    // The fallback applies only when the variable is unset; one that is set but empty gives an
    // empty path.
    return qEnvironmentVariable("VELLORA_TEST_SERVER_BINARY", QStringLiteral(VELLORA_SERVER_BINARY));
}

QString testHooksServerBinary()
{
    return qEnvironmentVariable("VELLORA_TEST_HOOKS_SERVER_BINARY", QStringLiteral(VELLORA_TEST_HOOKS_SERVER_BINARY));
}

Api::Api(QString baseUrl)
    : m_baseUrl(std::move(baseUrl))
{}

HttpReply Api::get(const QString &path, const QString &token)
{
    return send({"GET", path, {}, token});
}

HttpReply Api::post(const QString &path, const QJsonObject &body, const QString &token)
{
    return send({"POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), token});
}

HttpReply Api::patch(const QString &path, const QJsonObject &body, const QString &token)
{
    return send({"PATCH", path, QJsonDocument(body).toJson(QJsonDocument::Compact), token});
}

HttpReply Api::remove(const QString &path, const QString &token)
{
    return send({"DELETE", path, {}, token});
}

HttpReply Api::send(const HttpCall &call)
{
    return sendAll({call}).front();
}

QNetworkReply *Api::start(const HttpCall &call)
{
    // The path is appended as it stands, so it has to begin with a slash and may carry a query.
    QNetworkRequest request(QUrl(m_baseUrl + call.path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, call.contentType);
    // The token is sent bare, without a scheme word, and an empty one leaves the header out
    // altogether.
    if (!call.token.isEmpty())
        request.setRawHeader("Authorization", call.token.toUtf8());
    // These go in last, so a header of the same name replaces the content type or token set above.
    for (const auto &[name, value] : call.headers)
        request.setRawHeader(name, value);
    return m_network.sendCustomRequest(request, call.method, call.body);
}

QList<HttpReply> Api::sendAll(const QList<HttpCall> &calls)
{
    QList<std::pair<Api *, HttpCall>> all;
    for (const HttpCall &call : calls)
        all.append({this, call});
    return sendConcurrently(all);
}

QString fieldCode(const HttpReply &reply, const QString &field)
{
    // A missing or differently typed level turns into an empty object, so the chain ends in an
    // empty string without checks in between.
    return reply.object.value(QStringLiteral("data"))
        .toObject()
        .value(field)
        .toObject()
        .value(QStringLiteral("code"))
        .toString();
}

QList<HttpReply> sendConcurrently(const QList<std::pair<Api *, HttpCall>> &calls)
{
    QList<QNetworkReply *> pending;
    // Every request is started before the first wait. One client's network manager limits its
    // parallel connections to a host and queues the rest, so calls spread over several Api objects
    // can overlap more.
    for (const auto &[api, call] : calls)
        pending.append(api->start(call));
    // The list is taken by value and nothing is captured, so what the coroutine uses lives in its
    // own frame across suspensions.
    auto collect = [](QList<QNetworkReply *> started) -> QCoro::Task<QList<HttpReply>> {
        QList<HttpReply> replies;
        for (QNetworkReply *reply : started) {
            // Takes over the reply that start handed out and deletes it at the end of this round,
            // after its data has been copied into the answer.
            std::unique_ptr<QNetworkReply> owned(reply);
            // Replies are awaited in call order, so a later one may have finished meanwhile and is
            // read at once. The 60 seconds count from here for each reply, not for the whole
            // batch.
            if (!reply->isFinished())
                co_await qCoro(reply).waitForFinished(std::chrono::seconds(60));
            HttpReply answer;
            // Without an HTTP response, as after a refused connection, the attribute is missing
            // and the status is 0.
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = reply->readAll();
            // A body that is empty or not a JSON object leaves this object empty; the raw bytes
            // stay in `body`.
            answer.object = QJsonDocument::fromJson(answer.body).object();
            for (const auto &[name, value] : reply->rawHeaderPairs())
                answer.headers.insert(name.toLower(), value);
            replies.append(answer);
        }
        co_return replies;
    };
    auto task = collect(pending);
    return await(std::move(task));
}

ServerProcess::ServerProcess(const QJsonObject &settings, const QString &databaseUrl, const QString &dataDir)
    : m_dataDir(dataDir)
    , m_databaseUrl(databaseUrl)
{
    // Only a folder made here is removed again, when m_ownDir is destroyed. It is declared before
    // m_process and so outlives it; a folder passed in stays and can serve another ServerProcess.
    if (m_dataDir.isEmpty()) {
        m_ownDir = std::make_unique<QTemporaryDir>();
        m_dataDir = m_ownDir->path();
    }
    QJsonObject written = settings;
    // Only absent keys are filled in: settings with "signUpLimit" 2 keep the 2 and gain
    // "otpAddressRequestLimit" 100000.
    for (const QString &perAddress : {QStringLiteral("signUpLimit"), QStringLiteral("otpAddressRequestLimit")}) {
        if (!written.contains(perAddress))
            written.insert(perAddress, 100000);
    }
    // Replaces a settings.json already in a reused folder. The file is closed when the constructor
    // ends, so it is complete before start can launch the server.
    QFile file(m_dataDir + QStringLiteral("/settings.json"));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(written).toJson());
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] { collectStandardError(); });
}

ServerProcess::~ServerProcess()
{
    // The process must end while m_stderr and m_reported still exist, since the standard error
    // handler writes to them and they are destroyed before m_process.
    if (m_process.state() != QProcess::NotRunning)
        stop();
}

bool ServerProcess::start(QString *error)
{
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    QStringList arguments{QStringLiteral("--data"), m_dataDir, QStringLiteral("--listen"),
                          QStringLiteral("127.0.0.1:0")};
    if (!m_databaseUrl.isEmpty())
        arguments << QStringLiteral("--database") << m_databaseUrl;
    m_process.start(m_binary, arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    QByteArray banner;
    const QRegularExpression pattern(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    for (int i = 0; i < 300 && !banner.contains('\n') && m_process.state() == QProcess::Running; ++i) {
        m_process.waitForReadyRead(100);
        banner += m_process.readAllStandardOutput();
    }
    const auto match = pattern.match(QString::fromUtf8(banner));
    if (!match.hasMatch()) {
        if (error)
            *error = QString::fromUtf8(banner) + standardError();
        return false;
    }
    m_port = match.captured(1).toInt();
    return true;
}

int ServerProcess::stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitCode();
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    // A server that ignores SIGTERM is killed, and the second wait reaps it before -1 is returned.
    if (!m_process.waitForFinished(timeoutMs)) {
        m_process.kill();
        m_process.waitForFinished();
        return -1;
    }
    // An end by a signal also gives -1, because the exit code means something only after a normal
    // exit.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString ServerProcess::standardError()
{
    // Drains the pipe first, as the signal handler runs only while Qt processes events for the
    // process.
    collectStandardError();
    return QString::fromUtf8(m_stderr);
}

void ServerProcess::collectStandardError()
{
    // m_stderr keeps the whole output, while m_reported marks the start of the first line not yet
    // looked at.
    m_stderr += m_process.readAllStandardError();
    // What the server says besides its request lines (an internal error and its cause, a failed
    // mail) is passed on as it comes, so a failing check shows the server's side of the story.
    static const QRegularExpression requestLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT"));
    // Only complete lines are handled. With "abc\nde" the line "abc" is taken, m_reported becomes
    // 4, and "de" waits for its newline in a later call.
    for (qsizetype end = m_stderr.indexOf('\n', m_reported); end >= 0; end = m_stderr.indexOf('\n', m_reported)) {
        const QString line = QString::fromUtf8(m_stderr.mid(m_reported, end - m_reported));
        m_reported = end + 1;
        if (!requestLine.match(line).hasMatch() && !line.startsWith(QStringLiteral("vellora-server: stopping")))
            qWarning().noquote() << "vellora-server:" << line;
    }
}

QByteArray readRawResponse(QTcpSocket &socket, int timeoutMs)
{
    static const QRegularExpression lengthHeader(QStringLiteral("Content-Length: (\\d+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QByteArray data;
    bool waiting = true;
    while (true) {
        // What the socket has buffered first: a wait below only reports bytes that come later.
        data += socket.readAll();
        const auto end = data.indexOf("\r\n\r\n");
        if (end >= 0) {
            // Only the header part is searched; without a Content-Length the response is taken to
            // end at the blank line.
            const auto match = lengthHeader.match(QString::fromLatin1(data.left(end)));
            const int length = match.hasMatch() ? match.captured(1).toInt() : 0;
            // With the blank line at offset 40 and a length of 5, 49 bytes are needed. Bytes
            // beyond that have already left the socket and are dropped.
            if (data.size() >= end + 4 + length)
                return data.left(end + 4 + length);
        }
        // Checked after another read, so bytes that arrived by the end of a failed wait are still
        // included.
        if (!waiting)
            return data;
        // The timeout applies to each wait, so a response that trickles in can take longer
        // overall.
        waiting = socket.waitForReadyRead(timeoutMs);
    }
}

int rawStatus(const QByteArray &response)
{
    // The prefix takes 9 characters and the status the next 3, hence the minimum of 12.
    if (!response.startsWith("HTTP/1.1 ") || response.size() < 12)
        return 0;
    return response.mid(9, 3).toInt();
}

bool advanceClock(Api &api, qint64 seconds)
{
    const HttpReply moved = api.post(QStringLiteral("/api/test/clock"), {{"advanceSeconds", seconds}});
    if (moved.status != 200)
        qWarning() << "the server's clock did not move:" << moved.status << moved.body;
    return moved.status == 200;
}

qint64 passwordHashes(Api &api)
{
    const HttpReply counters = api.get(QStringLiteral("/api/test/counters"));
    // A refusal and a missing or non-integer counter both give -1, which keeps them apart from a
    // true count of 0.
    return counters.status == 200 ? counters.object.value(QStringLiteral("passwordHashes")).toInteger(-1) : -1;
}

QString uniqueEmail(const QString &prefix)
{
    return prefix + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(12)
           + QStringLiteral("@example.com");
}

namespace {

// Mails to `email`, oldest first (file names start with the time).
QStringList mailsTo(const QString &dataDir, const QString &email)
{
    QDir outbox(dataDir + QStringLiteral("/outbox"));
    QStringList found;
    for (const QString &name : outbox.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile file(outbox.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        // The angle brackets make the whole address match, so mail to a longer address that ends
        // or begins with this one is not counted.
        if (text.contains(QStringLiteral("To: <") + email + QLatin1Char('>'), Qt::CaseInsensitive))
            found.append(text);
    }
    return found;
}

} // namespace

QString readCode(const QString &dataDir, const QString &email)
{
    const QStringList mails = mailsTo(dataDir, email);
    if (mails.isEmpty())
        return {};
    // Keeps everything after the first blank line, so digits in the headers cannot pass for the
    // code.
    const QString body = mails.last().section(QStringLiteral("\r\n\r\n"), 1);
    // The word boundaries demand exactly six digits standing alone: a longer number, or digits
    // inside the 12 characters of a uniqueEmail address, do not match.
    return QRegularExpression(QStringLiteral("\\b(\\d{6})\\b")).match(body).captured(1);
}

QString lastMail(const QString &dataDir, const QString &email)
{
    const QStringList mails = mailsTo(dataDir, email);
    return mails.isEmpty() ? QString() : mails.last();
}

int mailCount(const QString &dataDir, const QString &email)
{
    return static_cast<int>(mailsTo(dataDir, email).size());
}

Account createAccount(Api &api, const QString &dataDir, const QString &email)
{
    // A failed step only warns and the rest still runs, so after a failed final sign-in the caller
    // gets an account with an empty id and token. Each call uses one sign-up and two code
    // requests, which low limits in the settings must leave room for.
    Account account;
    account.email = email.isEmpty() ? uniqueEmail() : email;
    const QString users = QStringLiteral("/api/collections/users");
    const HttpReply created =
        api.post(users + QStringLiteral("/records"),
                 {{"email", account.email}, {"password", kPassword}, {"passwordConfirm", kPassword}});
    if (created.status != 200)
        qWarning() << "sign-up failed" << created.body;
    const HttpReply requested = api.post(users + QStringLiteral("/request-otp"), {{"email", account.email}});
    const HttpReply verified =
        api.post(users + QStringLiteral("/auth-with-otp"), {{"otpId", requested.object.value(QStringLiteral("otpId"))},
                                                            {"password", readCode(dataDir, account.email)}});
    if (verified.status != 200)
        qWarning() << "code sign-in failed" << verified.body;
    // The code has to be read after this request, because readCode takes the newest mail and would
    // otherwise return the code already used.
    const HttpReply resetCode = api.post(users + QStringLiteral("/request-otp"), {{"email", account.email}});
    const HttpReply reset = api.post(QStringLiteral("/api/vellora/reset-password"),
                                     {{"otpId", resetCode.object.value(QStringLiteral("otpId"))},
                                      {"code", readCode(dataDir, account.email)},
                                      {"password", kPassword},
                                      {"passwordConfirm", kPassword}});
    if (reset.status != 200)
        qWarning() << "password reset failed" << reset.body;
    const HttpReply signedIn =
        api.post(users + QStringLiteral("/auth-with-password"), {{"identity", account.email}, {"password", kPassword}});
    if (signedIn.status != 200)
        qWarning() << "password sign-in failed" << signedIn.body;
    account.token = signedIn.object.value(QStringLiteral("token")).toString();
    account.id = signedIn.object.value(QStringLiteral("record")).toObject().value(QStringLiteral("id")).toString();
    return account;
}

QJsonObject todoRecord(const QString &recordId, const QJsonObject &payload, int revision)
{
    return {{"entity_type", "todo"}, {"record_id", recordId},
            {"revision", revision},  {"updated_at", "2025-03-07 09:05:01.042Z"},
            {"payload", payload},    {"operation_id", QStringLiteral("todo:%1:%2").arg(recordId).arg(revision)}};
}

} // namespace vellora::test
