#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// Strict decoders for the texts that workers write into the mailbox: a failure is reported, never
// papered over with replacement characters, so the caller can keep the raw text instead.
namespace vellora::nimbo_text {

// Base64 with padding, length a multiple of 4, nothing but the alphabet ("+/" or, for
// `urlAlphabet`, "-_") and one or two "=" at the end.
std::optional<QByteArray> decodeBase64(QStringView text, bool urlAlphabet = false);

// Well-formed UTF-8 only; a leading byte-order mark is kept as U+FEFF.
std::optional<QString> decodeUtf8(const QByteArray &bytes);

// Any bytes as text: ill-formed UTF-8 becomes U+FFFD (files read from the mailbox).
QString lenientUtf8(const QByteArray &bytes);

} // namespace vellora::nimbo_text
