#include "data/remote/http_encoding.h"

#include "core/logging.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <zlib.h>

namespace vellora {

void acceptGzipOnly(QNetworkRequest &request)
{
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("gzip"));
}

std::optional<QByteArray> gunzip(const QByteArray &data, qsizetype limit)
{
    z_stream stream{};
    // 16 + window bits: a gzip header and trailer are expected around the deflate stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    // One byte past the limit tells a body of exactly `limit` bytes from a larger one.
    const qsizetype cap = limit + 1;
    QByteArray out;
    out.resize(std::min<qsizetype>(std::max<qsizetype>(data.size() * 4, 4096), cap));
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        if (stream.total_out == static_cast<uLong>(out.size())) {
            if (out.size() >= cap)
                break;
            out.resize(std::min<qsizetype>(out.size() * 2, cap));
        }
        stream.next_out = reinterpret_cast<Bytef *>(out.data()) + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - static_cast<qsizetype>(stream.total_out));
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
    }
    const auto written = static_cast<qsizetype>(stream.total_out);
    // Anything after the stream's end (a second member, stray bytes) is not a body we asked for.
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0 && written <= limit;
    inflateEnd(&stream);
    if (!whole)
        return std::nullopt;
    out.resize(written);
    return out;
}

QByteArray decodeBody(QByteArray body, const QByteArray &contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    if (body.isEmpty() || encoding.isEmpty() || encoding == "identity")
        return body;
    if (encoding != "gzip" && encoding != "x-gzip") {
        qCWarning(lcData) << "An answer came in an encoding that was not asked for:" << encoding;
        return {};
    }
    std::optional<QByteArray> inflated = gunzip(body);
    if (!inflated) {
        qCWarning(lcData) << "A gzip answer could not be inflated";
        return {};
    }
    return *std::move(inflated);
}

QByteArray readDecodedBody(QNetworkReply &reply)
{
    if (!reply.isOpen())
        return {};
    return decodeBody(reply.readAll(), reply.rawHeader(QByteArrayLiteral("Content-Encoding")));
}

} // namespace vellora
