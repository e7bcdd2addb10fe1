#pragma once

#include <QByteArray>

#include <optional>

class QNetworkReply;
class QNetworkRequest;

namespace vellora {

// The backends' answers are JSON, asked for gzip only: cheap to inflate, unlike brotli at the
// level a server may pick for it. Setting the header turns Qt's own decoding off, so replies
// are read through readDecodedBody.
void acceptGzipOnly(QNetworkRequest &request);

// Inflates a gzip body; nullopt when it is malformed or inflates past `limit` bytes.
std::optional<QByteArray> gunzip(const QByteArray &data, qsizetype limit = qsizetype(512) * 1024 * 1024);

// A body as it came with its "Content-Encoding", inflated when gzip-encoded; empty when it is
// unreadable. Touches nothing shared, so it runs on any thread.
QByteArray decodeBody(QByteArray body, const QByteArray &contentEncoding);

// The whole body of a finished reply, inflated when the server sent it gzip-encoded; empty when
// the body is unreadable.
QByteArray readDecodedBody(QNetworkReply &reply);

} // namespace vellora
