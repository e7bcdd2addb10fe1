// A fuzzer of our own for the routes a signed-in user can reach: records (create, update, view,
// delete, list with filter and sort), the auth endpoints and the /api/vellora/ routes. It sends
// generated and mutated requests as raw bytes over a socket, so a path, a header or a body can hold
// anything, and checks every answer:
// - there is one, in the error shape {"status","message","data"} when it is a refusal;
// - it is never an internal error (5xx; the provider sign-in stub's 501 aside);
// - a stored record belongs to the signed-in user and keeps the text it was sent;
// - another user's list never shows them, and a record nobody touches stays as it was;
// and at the end that the server still runs and logged no internal error or sanitizer report.
//
// VELLORA_FUZZ_SECONDS sets how long each engine is fuzzed (default 10), VELLORA_FUZZ_SEED replays
// a run: the seed is printed first, and a failure prints the request that caused it.
#include "core/json.h"
#include "server_harness.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <random>

using namespace vellora;
using namespace vellora::test;

// Checks an answer; the report (made by a `fail` in scope) is only put together when it fails.
#define FUZZ_CHECK(condition, why)                                                                                     \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            QFAIL(qPrintable(fail(QStringLiteral(why))));                                                              \
    } while (false)

namespace {

const QByteArray kRecords = "/api/collections/sync_records/records";
const QByteArray kUsers = "/api/collections/users";

// An answer as readReply() takes it apart. The headers are kept without their closing blank line;
// `closes` is set when the server announced that it will close the connection, and exchange() then
// drops the socket instead of reusing it.
struct RawReply
{
    int status = 0;
    QByteArray headers;
    QByteArray body;
    bool closes = false;
};

// One keep-alive connection that speaks just enough HTTP/1.1 for the server's answers.
class RawConnection
{
public:
    explicit RawConnection(quint16 port)
        : m_port(port)
    {}

    // Sends `request` as it is; none when no whole answer came within the time-out. A kept-alive
    // connection the server has closed meanwhile is replaced once.
    std::optional<RawReply> exchange(const QByteArray &request, bool lastOnConnection = false)
    {
        // Noted before connecting, because only a reused connection earns a second try: the server
        // may have closed it while it was idle, whereas silence on a new one is a finding.
        const bool fresh = m_socket.state() != QAbstractSocket::ConnectedState;
        if (fresh && !reconnect())
            return std::nullopt;
        auto reply = send(request);
        // Repeating is limited to the case where not one byte came back. Once part of an answer
        // has arrived, a second try would hide that it broke off.
        if (!reply && !fresh && m_received == 0) {
            if (!reconnect())
                return std::nullopt;
            reply = send(request);
        }
        if (!reply || reply->closes || lastOnConnection)
            drop();
        return reply;
    }

private:
    void drop()
    {
        // abort() closes at once, and the buffer goes with the socket: left-over bytes would
        // otherwise be read as the start of the next answer.
        m_socket.abort();
        m_buffer.clear();
    }

    bool reconnect()
    {
        drop();
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        return m_socket.waitForConnected(10000);
    }

    std::optional<RawReply> send(const QByteArray &request)
    {
        m_received = 0;
        m_socket.write(request);
        if (!m_socket.waitForBytesWritten(30000))
            return std::nullopt;
        return readReply();
    }

    bool fill()
    {
        // The 30 seconds run anew for each wait, so a long answer that keeps arriving does not
        // time out. False means the time-out passed or the connection ended.
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(30000))
            return false;
        const QByteArray got = m_socket.readAll();
        m_received += got.size();
        m_buffer += got;
        return true;
    }

    std::optional<RawReply> readReply()
    {
        qsizetype end = -1;
        // The whole buffer is searched after each read, so a blank line that arrives split between
        // two reads is still found.
        while ((end = m_buffer.indexOf("\r\n\r\n")) < 0) {
            if (!fill())
                return std::nullopt;
        }
        RawReply reply;
        reply.headers = m_buffer.left(end);
        m_buffer.remove(0, end + 4);
        const QList<QByteArray> lines = reply.headers.split('\n');
        // Splitting at the line feed leaves a carriage return, which trimmed() removes. For
        // "HTTP/1.1 404 Not Found" the second word is 404; value() gives an empty array for a
        // missing one, hence status 0, which the main loop counts as a failure.
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        reply.status = statusLine.value(1).toInt();
        // Stays 0 without a Content-Length, so such an answer has an empty body.
        qsizetype length = 0;
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "connection" && value.toLower() == "close")
                reply.closes = true;
            else if (name == "transfer-encoding")
                return std::nullopt; // never sent by the server
        }
        while (m_buffer.size() < length) {
            if (!fill())
                return std::nullopt;
        }
        reply.body = m_buffer.left(length);
        m_buffer.remove(0, length);
        return reply;
    }

    quint16 m_port;
    QTcpSocket m_socket;
    QByteArray m_buffer;
    qsizetype m_received = 0;
};

// Everything random comes from one seeded engine, so a seed replays the same requests.
class Generator
{
public:
    explicit Generator(quint64 seed)
        : m_random(seed)
    {}

    // Gives 0 to n - 1 and needs n > 0, as a remainder by zero is undefined. One call takes one
    // value from the engine, so adding or removing a draw changes what follows for the same seed.
    int below(int n) { return static_cast<int>(m_random() % static_cast<quint64>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // The list must not be empty. The result refers into it, so with a braced list, which lives
    // only until the end of the full expression, copy the element or use it there; a reference
    // kept longer would dangle.
    template<typename T>
    const T &pick(const QList<T> &list)
    {
        return list[below(static_cast<int>(list.size()))];
    }

    // Text as bytes: mostly plausible, often hostile (U+0000, malformed UTF-8, escapes, long runs).
    QByteArray text()
    {
        // Samples with U+0000 are built with a length, because a plain literal would end at the
        // zero byte. text() draws from this list half the time (3 to 5 of below(6)); words, runs
        // and random bytes get one sixth each.
        static const QList<QByteArray> samples{
            "",
            "todo",
            "todo_categories",
            "a",
            "abc",
            "写周报 ✓",
            "😀😀",
            "it's",
            "a\"b",
            "back\\slash",
            "100%_",
            "x' OR '1'='1",
            "); DROP TABLE users; --",
            "@request.auth.id",
            "null",
            "2025-03-07 09:05:01.042Z",
            "+999999-12-31T23:59:59Z",
            "0000-01-01",
            "18446744073709551615",
            "-9223372036854775808",
            "1e400",
            "NaN",
            "\xef\xbb\xbf",
            "\xe2\x80\xa8",
            QByteArray("a\0b", 3),
            QByteArray(1, '\0'),
            "\xff",
            "\xc0\xaf",
            "\xed\xa0\x80",
            "\xf4\x90\x80\x80",
            "\xe4\xb8",
        };
        switch (below(6)) {
        case 0: {
            QByteArray word;
            const int length = below(20);
            for (int i = 0; i < length; ++i)
                word += static_cast<char>('a' + below(26));
            return word;
        }
        case 1:
            // Up to 299 repeats of a character, not of a byte: the emoji takes four bytes in
            // UTF-8, so a run can reach 1196. Zero repeats give empty text.
            return pick<QByteArray>({"x", "字", " ", "\\", "😀"}).repeated(below(300));
        case 2: {
            QByteArray bytes;
            const int length = below(12);
            for (int i = 0; i < length; ++i)
                bytes += static_cast<char>(below(256));
            return bytes;
        }
        default:
            return pick(samples);
        }
    }

    // A JSON string literal of text(): escaped as JSON, but raw bytes stay raw.
    QByteArray jsonString(const QByteArray &raw)
    {
        QByteArray out = "\"";
        // Bytes from 0x80 up are passed on unchanged, so malformed UTF-8 from text() reaches the
        // server inside the quotes.
        for (const char c : raw) {
            if (c == '"' || c == '\\')
                out += '\\';
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
                continue;
            }
            out += c;
        }
        // One string in twenty gets an extra escape, some of them invalid JSON. A body built from
        // jsonString() is therefore not sure to parse, which is why the main loop parses what it
        // sent before comparing.
        if (chance(5))
            out += pick<QByteArray>({"\\u0000", "\\ud800", "\\udc00x", "\\ud83d\\ude00", "\\x", "\\u12"});
        return out + "\"";
    }

    QByteArray number()
    {
        // Kept as text, so the digits go out exactly as written and no conversion here rounds or
        // overflows first.
        return pick<QByteArray>({"0", "1", "-1", "42", "2.5", "-0", "1e3", "1e400", "9007199254740993",
                                 "9223372036854775807", "9223372036854775808", "18446744073709551615",
                                 "-9223372036854775809", "0.0000001", "123456789012345678901234567890"});
    }

    // JSON text, usually well-formed, sometimes nested past any limit or cut short.
    QByteArray json(int depth = 0)
    {
        // Brackets alone, made in one go instead of by recursion. The deepest tower has 60000
        // levels and 120000 bytes, well under the body limit of 1048576 that the test gives the
        // server, so its size alone does not get it refused.
        if (depth == 0 && chance(3)) {
            const int levels = pick<int>({63, 64, 65, 200, 5000, 60000});
            return QByteArray(levels, '[') + QByteArray(levels, ']');
        }
        // From depth 5 on only the kinds 0 to 3, which are plain values, can be drawn; this ends
        // the recursion. With at most four children on each level, a value holds at most 4^5 =
        // 1024 leaves.
        const int kind = below(depth > 4 ? 4 : 7);
        switch (kind) {
        case 0:
            return pick<QByteArray>({"null", "true", "false"});
        case 1:
            return number();
        case 2:
        case 3:
            return jsonString(text());
        case 4: {
            QByteArray out = "[";
            const int count = below(5);
            for (int i = 0; i < count; ++i)
                out += (i ? "," : "") + json(depth + 1);
            return out + "]";
        }
        default: {
            QByteArray out = "{";
            const int count = below(5);
            for (int i = 0; i < count; ++i)
                out += (i ? "," : "") + jsonString(text()) + ":" + json(depth + 1);
            return out + "}";
        }
        }
    }

    // An object of the given members (each left out now and then) plus random ones.
    QByteArray object(const QList<std::pair<QByteArray, QByteArray>> &members)
    {
        QByteArray out = "{";
        // The values are inserted as they are and must already be JSON text. A given value
        // survives in 0.88 × 0.90, about 79 % of the objects: 12 % of the members are left out and
        // 10 % of the rest get random JSON of whatever type.
        for (const auto &[key, value] : members) {
            if (chance(12))
                continue;
            out += (out.size() > 1 ? "," : "") + jsonString(key) + ":" + (chance(10) ? json() : value);
        }
        if (chance(15))
            out += (out.size() > 1 ? "," : "") + jsonString(text()) + ":" + json();
        return out + "}";
    }

    QByteArray payload()
    {
        // Three in ten are JSON of any kind, not necessarily an object. The rest have the shape of
        // a task, with nested entries built through object() so that their members can be missing
        // too.
        if (chance(30))
            return json();
        QByteArray subtasks = "[";
        const int count = below(4);
        for (int i = 0; i < count; ++i)
            subtasks += (i ? "," : "") + object({{"id", jsonString(text())}, {"title", jsonString(text())}});
        subtasks += "]";
        return object({{"id", jsonString(text())},
                       {"title", jsonString(text())},
                       {"note", jsonString(text())},
                       {"subtasks", subtasks},
                       {"isNimboTask", pick<QByteArray>({"true", "false"})},
                       {"nimboExecutionStatus", jsonString(pick<QByteArray>({"queued", "running", "done"}))},
                       {"nimboQueuedAt", jsonString(text())},
                       {"categories", "[" + object({{"id", jsonString(text())}, {"name", jsonString(text())}}) + "]"},
                       {"deletedAt", pick<QByteArray>({"null", "\"2025-01-01\""})}});
    }

    QByteArray recordBody(const QByteArray &recordId)
    {
        // `recordId` is a proposal: object() may leave it out or replace it. What was sent can
        // only be known from the finished body.
        return object({{"entity_type", jsonString(pick<QByteArray>({"todo", "todo_categories", "settings"}))},
                       {"record_id", jsonString(recordId)},
                       {"revision", chance(80) ? QByteArray::number(below(1000)) : json()},
                       {"updated_at", jsonString(chance(70) ? QByteArray("2025-03-07 09:05:01.042Z") : text())},
                       {"deleted_at", chance(80) ? QByteArray("\"\"") : jsonString(text())},
                       {"payload", payload()},
                       {"operation_id", jsonString(text())}});
    }

    // A filter of the records API: mostly from its grammar, then now and then bent out of shape.
    QByteArray filter(int depth = 0)
    {
        QByteArray out;
        // Two bounds end the recursion: brackets open below depth 4 and a further term is joined
        // below depth 5, so a filter at depth 5 is a single comparison.
        if (depth < 4 && chance(25)) {
            out = "(" + filter(depth + 1) + ")";
        } else {
            static const QList<QByteArray> fields{
                "id",         "owner",         "entity_type", "record_id", "revision",          "updated_at",
                "deleted_at", "payload",       "created",     "updated",   "server_updated_at", "operation_id",
                "password",   "@collection.x", "email"};
            static const QList<QByteArray> operators{"=",  "!=", ">",  ">=", "<",  "<=", "~",  "!~",
                                                     "?=", "?~", "?>", "==", "=!", "<>", "&&", "="};
            const auto operand = [&]() -> QByteArray {
                switch (below(5)) {
                case 0:
                    return pick(fields);
                case 1:
                    return number();
                case 2:
                    return pick<QByteArray>({"null", "true", "false", "NULL"});
                default: {
                    QByteArray quoted = jsonString(text());
                    if (chance(30)) {
                        quoted[0] = '\'';
                        quoted[quoted.size() - 1] = '\'';
                    }
                    // Placed just before the closing quote, where a single backslash escapes that
                    // quote and leaves the literal open.
                    if (chance(10))
                        quoted.insert(quoted.size() - 1, pick<QByteArray>({"%", "\\", "\\\\", "_", "%\\"}));
                    return quoted;
                }
                }
            };
            out = operand() + " " + pick(operators) + " " + operand();
        }
        if (depth < 5 && chance(35))
            out += pick<QByteArray>({" && ", " || ", "&&", " & ", " | "}) + filter(depth + 1);
        // Only the outermost call mutates, so the finished filter is bent once, across its
        // brackets and joins, and not again at every level.
        if (depth == 0 && chance(15))
            out = mutate(out);
        return out;
    }

    QByteArray sort()
    {
        QByteArray out;
        const int count = 1 + below(3);
        // Field and sign can both be empty, so lists such as "-", "," or an empty text come out as
        // well.
        for (int i = 0; i < count; ++i)
            out += (i ? "," : "") + pick<QByteArray>({"", "-", "+", " "})
                   + pick<QByteArray>(
                       {"record_id", "server_updated_at", "revision", "@random", "payload", "nope", "created", ""});
        return chance(10) ? mutate(out) : out;
    }

    // A few bytes flipped, dropped, doubled or inserted.
    QByteArray mutate(QByteArray bytes)
    {
        // Rounds can undo each other, for instance when a byte is doubled and then dropped, so the
        // result may equal the input. No caller may take a mutated token or path as invalid.
        const int rounds = 1 + below(4);
        for (int i = 0; i < rounds; ++i) {
            // below(0) would divide by zero, hence position 0 for empty input; flipping is then
            // skipped and doubling adds nothing, so the result can stay empty.
            const int at = bytes.isEmpty() ? 0 : below(static_cast<int>(bytes.size()));
            switch (below(4)) {
            case 0:
                if (!bytes.isEmpty())
                    bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
                break;
            case 1:
                bytes.remove(at, 1 + below(3));
                break;
            case 2:
                bytes.insert(at, bytes.mid(at, 1 + below(8)));
                break;
            default:
                bytes.insert(at, pick<QByteArray>({QByteArray(1, '\0'), "\xff", "\"", "'", "(", ")", "\\", "%", "{",
                                                   "[", "\\u0000", "&&"}));
            }
        }
        return bytes;
    }

    // Percent-encodes every byte that is not plainly safe, U+0000 and malformed UTF-8 included.
    static QByteArray encode(const QByteArray &bytes) { return bytes.toPercentEncoding(); }

    std::mt19937_64 &engine() { return m_random; }

private:
    std::mt19937_64 m_random;
};

// One request before it becomes bytes. The fields are written out unescaped by serialize(), so
// whoever fills them in has to encode what would break the request line or a header.
struct Request
{
    QByteArray method;
    QByteArray target;
    QByteArray body;
    QByteArray contentType = "application/json";
    QByteArray authorization;
    // A garbled request line or header: only an answer is expected.
    bool garbled = false;
};

QByteArray serialize(const Request &request)
{
    QByteArray out = request.method + " " + request.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!request.authorization.isEmpty())
        out += "Authorization: " + request.authorization + "\r\n";
    // The length is counted from the body as it finally is, so mutated bodies keep a whole
    // framing. POST and PATCH state a length even when it is 0; a GET without a body has neither
    // header.
    if (!request.body.isEmpty() || request.method == "POST" || request.method == "PATCH")
        out += "Content-Type: " + request.contentType + "\r\nContent-Length: " + QByteArray::number(request.body.size())
               + "\r\n";
    return out + "\r\n" + request.body;
}

// Printable form of a request for the failure report.
QString describe(const QByteArray &raw)
{
    QString out;
    // Cut at 1500 bytes and meant for reading: carriage returns are left out and a line feed shows
    // as \n plus a real break. The exact bytes are in the file that `fail` saves.
    for (const char c : raw.left(1500)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += QStringLiteral("\\n\n");
        else if (byte >= 0x20 && byte < 0x7f)
            out += QLatin1Char(c);
        else if (c != '\r')
            out += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return raw.size() > 1500 ? out + QStringLiteral("… (%1 bytes)").arg(raw.size()) : out;
}

const Json *member(const Json &object, const char *key)
{
    // Null for anything but an object, including the discarded value of a failed parse, so the
    // checks can call this without looking first. The pointer is good only while `object` lives.
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

class ServerFuzzTest : public QObject
{
    Q_OBJECT

    quint64 m_seed = 0;
    int m_seconds = 10;

private Q_SLOTS:
    void initTestCase()
    {
        bool ok = false;
        // An unset or unreadable variable leaves `ok` false, so 0 remains usable as a seed given
        // on purpose. Otherwise two draws of random_device, taken as 32 bits each, fill the 64
        // bits.
        m_seed = qEnvironmentVariable("VELLORA_FUZZ_SEED").toULongLong(&ok);
        if (!ok)
            m_seed = std::random_device()() | (quint64(std::random_device()()) << 32);
        const int seconds = qEnvironmentVariableIntValue("VELLORA_FUZZ_SECONDS", &ok);
        if (ok && seconds > 0)
            m_seconds = seconds;
        qInfo("fuzzing %d s per engine; replay with VELLORA_FUZZ_SEED=%llu", m_seconds,
              static_cast<unsigned long long>(m_seed));
    }

    void requestsASignedInUserCanSend_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgres") << QStringLiteral("postgres");
    }

    void requestsASignedInUserCanSend()
    {
        QFETCH(QString, backend);
        const bool postgres = backend == QStringLiteral("postgres");
        if (postgres && postgresUrl().isEmpty())
            QSKIP("VELLORA_TEST_POSTGRES_URL is not set: the PostgreSQL variant is skipped");
        ServerProcess server(QJsonObject{{"bodyLimitBytes", 1024 * 1024}}, postgres ? postgresUrl() : QString());
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Api api(server.baseUrl());
        const Account alice = createAccount(api, server.dataDir());
        const Account bob = createAccount(api, server.dataDir());
        // With an empty token the run would send mostly anonymous requests and could still look
        // fine, so it stops here.
        QVERIFY(!alice.token.isEmpty() && !bob.token.isEmpty());
        // A record nobody targets: it must read the same at the end.
        const HttpReply canary = api.post(QString::fromLatin1(kRecords),
                                          todoRecord(QStringLiteral("canary"), {{"title", "keep"}}), alice.token);
        QCOMPARE(canary.status, 200);
        const QByteArray canaryId = canary.object.value(QStringLiteral("id")).toString().toLatin1();
        QVERIFY(api.post(QString::fromLatin1(kRecords), todoRecord(QStringLiteral("bobs"), {}), bob.token).status
                == 200);

        // The PostgreSQL row gets another sequence from the same printed seed; the constant is
        // fixed, so each row can be replayed on its own.
        Generator gen(m_seed ^ (postgres ? 0x9e3779b97f4a7c15ULL : 0));
        RawConnection connection(static_cast<quint16>(QUrl(server.baseUrl()).port()));
        QList<QByteArray> ownIds;
        const QByteArray aliceToken = alice.token.toLatin1();
        // Six requests in ten carry the valid token; one each has none, a mutated one, a made-up
        // one and one with the Bearer prefix.
        const auto token = [&]() -> QByteArray {
            switch (gen.below(10)) {
            case 0:
                return {};
            case 1:
                return gen.mutate(aliceToken);
            case 2: {
                const auto part = [&](const QByteArray &json) {
                    return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
                };
                // Three base64url parts joined by dots, the shape of a JSON Web Token. The claims
                // name Alice's real id, but random text takes the place of a signature.
                return part(gen.object({{"alg", gen.jsonString("HS256")}, {"typ", gen.json()}})) + "."
                       + part(gen.object({{"id", gen.jsonString(alice.id.toLatin1())},
                                          {"type", gen.jsonString("auth")},
                                          {"collectionId", gen.jsonString("_pb_users_auth_")},
                                          {"exp", gen.number()}}))
                       + "." + part(gen.text());
            }
            case 3:
                return "Bearer " + aliceToken;
            default:
                return aliceToken;
            }
        };
        // Three in four go to a record created in this run, once there is one. The rest are random
        // ids or near misses of the kept record's id, and since a mutation can drop the added x,
        // the loop checks the target again before sending.
        const auto recordTarget = [&]() -> QByteArray {
            if (!ownIds.isEmpty() && gen.chance(75))
                return kRecords + "/" + gen.pick(ownIds);
            return kRecords + "/" + Generator::encode(gen.chance(50) ? gen.text() : gen.mutate(canaryId + "x"));
        };

        QElapsedTimer clock;
        clock.start();
        qint64 sent = 0;
        QMap<QByteArray, int> statuses;
        // The clock is read between requests, so a seed does not fix how many of them fit in; a
        // slower machine may need more seconds to reach a given one.
        while (clock.elapsed() < m_seconds * 1000LL) {
            Request request;
            request.authorization = token();
            QByteArray sentRecordId;
            bool creates = false;
            // Shares out of 100: 25 create, 15 update, 20 list, 6 view, 4 delete, 20 auth and
            // account routes, 5 bent at the byte level and 5 garbled.
            const int kind = gen.below(100);
            if (kind < 25) {
                request.method = "POST";
                request.target = kRecords;
                // Numbered names differ within the run and let another route hit a stored task:
                // "fz1", which the claim route asks for, exists if the second request (`sent` is
                // 1) was a create that went through.
                sentRecordId = gen.chance(70) ? "fz" + QByteArray::number(sent) : gen.text();
                request.body = gen.recordBody(sentRecordId);
                creates = true;
            } else if (kind < 40) {
                request.method = "PATCH";
                request.target = recordTarget();
                request.body = gen.chance(50) ? gen.recordBody(gen.text()) : gen.object({{"payload", gen.payload()}});
            } else if (kind < 60) {
                request.method = "GET";
                QByteArray query;
                const auto add = [&](const QByteArray &key, const QByteArray &value) {
                    query += (query.isEmpty() ? "?" : "&") + key + "=" + Generator::encode(value);
                };
                if (gen.chance(80))
                    add("filter", gen.filter());
                if (gen.chance(50))
                    add("sort", gen.sort());
                if (gen.chance(30))
                    add("page", gen.chance(70) ? QByteArray::number(gen.below(5)) : gen.number());
                if (gen.chance(30))
                    add("perPage", gen.chance(70) ? QByteArray::number(gen.below(600)) : gen.number());
                if (gen.chance(20))
                    add("skipTotal", gen.pick<QByteArray>({"1", "0", "true", "maybe"}));
                if (gen.chance(5))
                    add(gen.text(), gen.text());
                request.target = (gen.chance(90) ? kRecords : kUsers + "/records") + query;
            } else if (kind < 66) {
                request.method = "GET";
                request.target = recordTarget();
            } else if (kind < 70) {
                request.method = "DELETE";
                request.target = recordTarget();
            } else if (kind < 90) {
                // The auth and account routes.
                struct Route
                {
                    QByteArray method;
                    QByteArray path;
                    QList<QByteArray> fields;
                };
                // Built once and shared by both rows, although each has its own account. That is
                // why the path holds {me} and takes Alice's id only when the request is made.
                static const QList<Route> routes{
                    {"POST", kUsers + "/auth-with-password", {"identity", "password", "identityField"}},
                    {"POST", kUsers + "/request-otp", {"email"}},
                    {"POST", kUsers + "/auth-with-otp", {"otpId", "password"}},
                    {"POST", kUsers + "/auth-refresh", {}},
                    {"POST", kUsers + "/request-password-reset", {"email"}},
                    {"POST", kUsers + "/confirm-password-reset", {"token", "password", "passwordConfirm"}},
                    {"GET", kUsers + "/auth-methods", {}},
                    {"POST", kUsers + "/records", {"email", "password", "passwordConfirm", "name", "emailVisibility"}},
                    {"PATCH", kUsers + "/records/{me}", {"name", "emailVisibility", "email", "verified"}},
                    {"GET", kUsers + "/records/{me}", {}},
                    {"POST", "/api/vellora/reset-password", {"otpId", "code", "password", "passwordConfirm"}},
                    {"POST", "/api/vellora/bind-email/request", {"email"}},
                    {"POST", "/api/vellora/bind-email/confirm", {"email", "code", "password", "passwordConfirm"}},
                    {"GET", "/api/vellora/auth/providers", {}},
                    {"POST", "/api/vellora/auth/google/unlink", {}},
                    {"POST", "/api/vellora/auth/apple", {"code"}},
                    {"POST", "/api/vellora/claim-nimbo", {"taskId", "executionId", "deviceId", "workerId"}},
                    {"GET", "/api/system-mails", {}},
                };
                const Route &route = gen.pick(routes);
                request.method = route.method;
                request.target = QByteArray(route.path).replace("{me}", alice.id.toLatin1());
                QList<std::pair<QByteArray, QByteArray>> members;
                for (const QByteArray &field : route.fields) {
                    // Known values half the time, so that requests get beyond a failed lookup.
                    // password and passwordConfirm are drawn separately and so agree by way of
                    // kPassword in about a quarter of the cases.
                    QByteArray value = gen.text();
                    if (field.contains("email") || field == "identity")
                        value = gen.chance(50) ? alice.email.toLatin1() : gen.text() + "@example.com";
                    else if (field.startsWith("password"))
                        value = gen.chance(50) ? kPassword.toLatin1() : gen.text();
                    else if (field == "taskId")
                        value = gen.chance(50) ? QByteArray("fz1") : gen.text();
                    members.append({field, field == "emailVisibility" || field == "verified" ? gen.json()
                                                                                             : gen.jsonString(value)});
                }
                if (request.method != "GET") {
                    if (gen.chance(15)) {
                        request.contentType = "application/x-www-form-urlencoded";
                        // A form has no types, so the quotes go: "abc" becomes abc. The size check
                        // keeps a lone quote from being taken for both ends. Escapes inside the
                        // string stay as they are.
                        for (const auto &[key, value] : members) {
                            // A JSON string loses its quotes; a bare JSON value (a digit) stays as it is.
                            const QByteArray plain = value.size() >= 2 && value.startsWith('"') && value.endsWith('"')
                                                         ? value.mid(1).chopped(1)
                                                         : value;
                            request.body += (request.body.isEmpty() ? "" : "&") + Generator::encode(key) + "="
                                            + Generator::encode(gen.chance(80) ? plain : gen.text());
                        }
                    } else {
                        request.body = gen.object(members);
                    }
                }
            } else if (kind < 95) {
                // Any of the above, bent at the byte level (the framing stays whole).
                request.method = gen.pick<QByteArray>({"GET", "POST", "PATCH", "DELETE", "PUT", "OPTIONS"});
                request.target = gen.mutate(gen.pick<QByteArray>(
                    {kRecords, kRecords + "/" + canaryId + "x", kRecords + "?filter=" + Generator::encode(gen.filter()),
                     kUsers + "/auth-refresh", "/api/vellora/claim-nimbo", "/api/health"}));
                // A space or line break would split the request line. Encoding them keeps the
                // request well framed, so unlike a garbled one its refusal still has to come in
                // the error shape.
                request.target.replace(' ', "%20").replace('\r', "%0D").replace('\n', "%0A");
                if (!request.target.startsWith('/'))
                    request.target.prepend('/');
                request.body = gen.mutate(gen.recordBody(gen.text()));
                request.contentType =
                    gen.pick<QByteArray>({"application/json", "text/plain", "application/json; charset=latin1", ""});
            } else {
                // Method and target go out unencoded here, so the request line itself can break.
                // The flag limits the checks to an answer without an internal error.
                request.method = gen.mutate("POST");
                request.target = gen.mutate(kRecords);
                request.body = gen.json();
                request.garbled = true;
            }
            // A line break would end the header early; U+0000 in a header is the HTTP layer's to refuse.
            request.authorization.replace('\r', '%').replace('\n', '%');
            if (request.authorization.contains('\0'))
                request.garbled = true;
            // Nothing changes the record that has to stay as it was.
            if (request.method != "GET"
                && QUrl::fromPercentEncoding(request.target.split('?').front()).toUtf8() == kRecords + "/" + canaryId)
                request.target += "x";

            // Lets the harness take the server's log: a full pipe would block the server.
            QCoreApplication::processEvents();
            const QByteArray raw = serialize(request);
            // A garbled request may leave bytes that the server takes for the start of another
            // one, so its connection is not used again.
            const std::optional<RawReply> reply = connection.exchange(raw, request.garbled);
            ++sent;
            // FUZZ_CHECK calls this by name, so it has to be in scope as `fail` and be made anew
            // for each request, whose bytes and reply it captures by reference.
            const auto fail = [&](const QString &why) {
                // The whole request, to send again as it is (nc 127.0.0.1 <port> < file).
                QFile dump(QStringLiteral("fuzz-failure-%1-%2.http").arg(m_seed).arg(sent));
                if (dump.open(QIODevice::WriteOnly))
                    dump.write(raw);
                QTest::qWait(200); // lets the server's own report arrive
                const QString log = server.standardError();
                const qsizetype internal = log.lastIndexOf(QStringLiteral("internal error"));
                // Answer, request, log and path go in through one arg() call, which fills %6 to %9
                // in a single pass. In separate calls, a %20 or %7 inside the request text would
                // be taken for a place marker.
                return QStringLiteral("%1\nseed %2, request %3 on %4 (saved as %9)\nanswer: %5 %6\nrequest:\n%7\n"
                                      "server: %8")
                    .arg(why)
                    .arg(m_seed)
                    .arg(sent)
                    .arg(backend)
                    .arg(reply ? reply->status : 0)
                    .arg(reply ? describe(reply->body.left(500)) : QString(), describe(raw),
                         internal < 0 ? QString() : log.mid(internal, 600), QFileInfo(dump).absoluteFilePath());
            };
            // First of the checks, since the ones after it dereference the reply.
            FUZZ_CHECK(reply, "no answer");
            ++statuses[QByteArray::number(reply->status)];
            const bool providerStub = request.target.startsWith("/api/vellora/auth/apple") && request.method == "POST";
            FUZZ_CHECK(reply->status >= 200 && (reply->status < 500 || (providerStub && reply->status == 501)),
                       "an internal error");
            if (request.garbled)
                continue;
            // With exceptions off, a body that does not parse gives a discarded value; member()
            // then returns null, and a refusal fails for its shape.
            const Json answer = Json::parse(reply->body.constBegin(), reply->body.constEnd(), nullptr, false);
            if (reply->status >= 400) {
                const Json *status = member(answer, "status");
                const Json *message = member(answer, "message");
                const Json *data = member(answer, "data");
                FUZZ_CHECK(status && status->is_number_integer() && status->get<int>() == reply->status && message
                               && message->is_string() && data && data->is_object(),
                           "a refusal out of shape");
                continue;
            }
            FUZZ_CHECK(reply->body.isEmpty() || !answer.is_discarded(), "an answer that is not JSON");
            if (creates && reply->status == 200) {
                const Json *owner = member(answer, "owner");
                const Json *recordId = member(answer, "record_id");
                const Json *id = member(answer, "id");
                FUZZ_CHECK(owner && *owner == json::toStd(alice.id), "a foreign owner");
                // Text sent as text is stored as sent (checked when the body read as JSON here too).
                const Json sentBody = Json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
                // A member that was dropped, replaced by a non-string or lost in a body that does
                // not parse is not compared; the answer is then judged by the other checks alone.
                const Json *sentId = member(sentBody, "record_id");
                if (sentId && sentId->is_string())
                    FUZZ_CHECK(recordId && *recordId == *sentId, "a changed record id");
                if (id && id->is_string())
                    ownIds.append(Generator::encode(QByteArray::fromStdString(id->get<std::string>())));
            }

            // Done at request numbers divisible by 250, unless that request was refused or
            // garbled. The reads go through Api and draw nothing from the generator, so they do
            // not shift the sequence.
            if (sent % 250 == 0) {
                const HttpReply bobs = api.get(QString::fromLatin1(kRecords + "?perPage=1000"), bob.token);
                QCOMPARE(bobs.status, 200);
                for (const QJsonValue &item : bobs.object.value(QStringLiteral("items")).toArray())
                    QCOMPARE(item.toObject().value(QStringLiteral("owner")).toString(), bob.id);
                const HttpReply kept = api.get(QString::fromLatin1(kRecords + "/" + canaryId), alice.token);
                QCOMPARE(kept.status, 200);
                QCOMPARE(kept.object.value(QStringLiteral("payload")).toObject(), QJsonObject({{"title", "keep"}}));
            }
            // Holds the list between 101 and 200 entries once it has filled up, in favour of
            // recent records, as older ones may have been deleted by then.
            if (ownIds.size() > 200)
                ownIds.remove(0, 100);
        }
        QString summary;
        for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
            summary += QStringLiteral(" %1×%2").arg(QString::fromLatin1(it.key())).arg(it.value());
        qInfo("%s: %lld requests in %lld ms; answers:%s", qPrintable(backend), static_cast<long long>(sent),
              static_cast<long long>(clock.elapsed()), qPrintable(summary));

        // stop() ends the process, so whether the server survived the run has to be looked at
        // first.
        QCOMPARE(server.process().state(), QProcess::Running);
        const QString log = server.standardError();
        for (const QString &bad : {QStringLiteral("internal error"), QStringLiteral("AddressSanitizer"),
                                   QStringLiteral("runtime error:"), QStringLiteral("LeakSanitizer")})
            QVERIFY2(!log.contains(bad), qPrintable(log.right(4000)));
        QCOMPARE(server.stop(), 0);
    }
};

VELLORA_TEST_MAIN_CORE(ServerFuzzTest)
#include "fuzz_test.moc"
