/*
 * Trims in a chain where isTrimmableSpace alone decides what counts as space, trimmedView finds
 * the bounds, trimText makes the string and trimmedOrNone turns a blank result into none.
 */
#include "core/text.h"

namespace vellora {

bool isTrimmableSpace(char16_t c)
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmableSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isTrimmableSpace(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin);
}

QString trimText(const QString &text)
{
    const QStringView trimmed = trimmedView(text);
    // Equal sizes mean nothing was trimmed, so the original is returned without copying its
    // characters.
    if (trimmed.size() == text.size())
        return text;
    return trimmed.toString();
}

std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = trimText(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString cutUtf16(const QString &text, qsizetype n)
{
    if (n <= 0)
        return QString();
    if (text.size() <= n)
        return text;
    // n is below the size here, so the unit after the cut exists: "a" plus a surrogate pair, cut
    // at 2, gives "a".
    if (text[n - 1].isHighSurrogate())
        --n;
    return text.left(n);
}

} // namespace vellora
