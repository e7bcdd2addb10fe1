/*
 * Starts a real server process and reads its answers as raw bytes, to fix when a JSON list is sent
 * as gzip and when it goes out plain. The first test stores enough records for a large list,
 * fetches it uncompressed as the reference and compares each negotiated answer with it through the
 * application's own gunzip. The second needs no server: it packs text with zlib directly, so that
 * gunzip is checked against an independent encoder.
 */
#include "server_harness.h"
#include "support/test_main.h"

#include "data/remote/http_encoding.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <zlib.h>

using namespace vellora::test;

namespace {

struct Answer
{
    int status = 0;
    QByteArray encoding;
    QByteArray body;
};

// A GET with exactly the Accept-Encoding given (Qt neither adds its own nor decodes the body).
Answer getRaw(const QString &url, const QByteArray &acceptEncoding, const QString &token)
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    // An empty argument is sent as an explicit "identity": with no header set, Qt would ask for
    // gzip itself and unpack the body before the test sees it.
    request.setRawHeader("Accept-Encoding", acceptEncoding.isEmpty() ? QByteArray("identity") : acceptEncoding);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", token.toUtf8());
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished emits no further signal, so entering the loop then would
    // wait for ever.
    if (!reply->isFinished())
        loop.exec();
    // Without an HTTP answer the attribute is invalid and toInt() gives 0, which the callers'
    // comparison with 200 catches.
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  reply->rawHeader("Content-Encoding"), reply->readAll()};
    reply->deleteLater();
    return answer;
}

QByteArray gzipOf(const QByteArray &data)
{
    z_stream stream{};
    // 16 added to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Asked for after deflateInit2, as the bound depends on the stream's settings; with that much
    // room a single Z_FINISH call writes everything.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

class AnswerEncodingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Large JSON answers go out as fast gzip when the client allows it and never as brotli, which
    // the server would otherwise spend most of a sync's CPU on; small ones go out as they are.
    void compressesLargeJsonWithGzipOnly()
    {
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Api api(server.baseUrl());
        const Account account = createAccount(api, server.dataDir());
        const QString filler(250, u'x');
        for (int i = 0; i < 40; ++i) {
            const HttpReply created =
                api.post(QStringLiteral("/api/collections/sync_records/records"),
                         todoRecord(QStringLiteral("t%1").arg(i),
                                    {{"title", QStringLiteral("to-do %1").arg(i)}, {"note", filler}}),
                         account.token);
            QVERIFY2(created.status == 200, created.body.constData());
        }
        const QString list = server.baseUrl() + QStringLiteral("/api/collections/sync_records/records?perPage=500");
        // Each answer in the loop below must match these bytes once unpacked, so no record may be
        // written in between.
        const Answer plain = getRaw(list, {}, account.token);
        QCOMPARE(plain.status, 200);
        QVERIFY(plain.encoding.isEmpty());
        QCOMPARE(QJsonDocument::fromJson(plain.body).object().value(QStringLiteral("items")).toArray().size(), 40);

        // A weight of zero forbids gzip however it is spelled, coding names ignore case, and a
        // client that takes only br or deflate gets the plain body.
        const struct
        {
            QByteArray accept;
            QByteArray encoding;
        } cases[] = {
            {"gzip, deflate, br", "gzip"}, {"br;q=1.0, GZIP", "gzip"}, {"br", ""},
            {"gzip;q=0, br", ""},          {"gzip; q=0.000", ""},      {"deflate", ""},
        };
        for (const auto &c : cases) {
            const Answer answer = getRaw(list, c.accept, account.token);
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.encoding, c.encoding);
            if (c.encoding == "gzip") {
                QVERIFY(answer.body.size() < plain.body.size() / 4);
                QCOMPARE(vellora::gunzip(answer.body).value_or(QByteArray()), plain.body);
            } else {
                QCOMPARE(answer.body, plain.body);
            }
        }
        const Answer health = getRaw(server.baseUrl() + QStringLiteral("/api/health"), "gzip, br", {});
        QCOMPARE(health.status, 200);
        QVERIFY(health.encoding.isEmpty());
        QVERIFY(health.body.startsWith('{'));
    }

    void gunzipRefusesDamagedTruncatedAndOversizedBodies()
    {
        const QByteArray text = QByteArray("{\"items\":[]}").repeated(1000);
        const QByteArray packed = gzipOf(text);
        QCOMPARE(vellora::gunzip(packed).value_or(QByteArray()), text);
        // The fallback "x" tells a successful empty result from a refusal.
        QCOMPARE(vellora::gunzip(gzipOf({})).value_or(QByteArray("x")), QByteArray());
        QVERIFY(!vellora::gunzip(packed.left(packed.size() / 2)));
        QVERIFY(!vellora::gunzip(packed + "trailing"));
        QVERIFY(!vellora::gunzip(text));
        // The limit is inclusive: the text is 12 × 1000 = 12000 bytes, so 11999 is refused and
        // 12000 accepted.
        QVERIFY(!vellora::gunzip(packed, text.size() - 1));
        QCOMPARE(vellora::gunzip(packed, text.size()).value_or(QByteArray()), text);
    }
};

VELLORA_TEST_MAIN_CORE(AnswerEncodingTest)
#include "answer_encoding_test.moc"
