#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace vellora {

// Unicode white space as the text limits define it, plus the byte-order mark U+FEFF.
bool isTrimmableSpace(char16_t c);

// Removes white space and U+FEFF at both ends (QString::trimmed() keeps the byte-order mark).
QString trimText(const QString &text);
// The same without copying: the part of `text` that trimText would keep.
QStringView trimmedView(QStringView text);

// The first n UTF-16 code units; never ends on the high half of a surrogate pair, so a cut can
// come out one unit shorter than n.
QString cutUtf16(const QString &text, qsizetype n);

// The trimmed text, or none when there is no text or it is blank.
std::optional<QString> trimmedOrNone(const std::optional<QString> &text);

// Length as the text limits count it: UTF-16 code units after trimming.
inline qsizetype trimmedLength(const QString &text)
{
    return trimText(text).size();
}

// A screen text from its Chinese/English pair, chosen by the app's language setting.
inline QString zhEn(bool chinese, QStringView zh, QStringView en)
{
    return (chinese ? zh : en).toString();
}

inline QString zhEn(bool chinese, const char *zh, const char *en)
{
    return QString::fromUtf8(chinese ? zh : en);
}

} // namespace vellora
