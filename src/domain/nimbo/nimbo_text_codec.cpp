/*
 * Two decoders give a value only when the whole input is well formed, while the third gives text
 * for any bytes. No state is kept between calls.
 */
#include "domain/nimbo/nimbo_text_codec.h"

#include <QStringDecoder>

namespace vellora::nimbo_text {

std::optional<QByteArray> decodeBase64(QStringView text, bool urlAlphabet)
{
    // Qt accepts base64 without its padding; the writers always pad, so a short value was cut.
    if (text.size() % 4 != 0)
        return std::nullopt;
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const QChar c : text) {
        // Must come before the cast: U+0141 would be cut to 0x41, the letter A, and pass as valid
        // base64.
        if (c.unicode() > 0x7f)
            return std::nullopt;
        ascii.append(static_cast<char>(c.unicode()));
    }
    const auto options = (urlAlphabet ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding)
                         | QByteArray::AbortOnBase64DecodingErrors;
    QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(std::move(ascii), options);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString lenientUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace vellora::nimbo_text
