#include "core/json_elements.h"

#include <algorithm>

namespace vellora::json {

namespace {

char16_t unitOf(QChar c)
{
    return c.unicode();
}

char16_t unitOf(char c)
{
    return static_cast<unsigned char>(c);
}

// One walk for UTF-16 and UTF-8 texts: every character it looks at is ASCII, and no byte of a
// UTF-8 sequence for another character is.
template<typename View>
std::optional<QList<View>> splitElements(View text)
{
    const auto isBlank = [](auto unit) {
        const char16_t c = unitOf(unit);
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
    };
    qsizetype at = 0;
    const qsizetype size = text.size();
    while (at < size && isBlank(text[at]))
        ++at;
    if (at == size || unitOf(text[at]) != u'[')
        return std::nullopt;
    QList<View> elements;
    qsizetype start = ++at;
    int depth = 0;
    bool inString = false;
    for (; at < size; ++at) {
        const char16_t c = unitOf(text[at]);
        if (inString) {
            if (c == u'\\')
                ++at;
            else if (c == u'"')
                inString = false;
            continue;
        }
        if (c == u'"') {
            inString = true;
        } else if (c == u'[' || c == u'{') {
            ++depth;
        } else if ((c == u']' || c == u'}') && depth > 0) {
            --depth;
        } else if (c == u',' && depth == 0) {
            elements.append(text.sliced(start, at - start));
            start = at + 1;
        } else if (c == u']') {
            const View last = text.sliced(start, at - start);
            // "[]" has no element; a blank one anywhere else is a fault the parse reports.
            if (!elements.isEmpty() || std::any_of(last.begin(), last.end(), [&](auto d) { return !isBlank(d); }))
                elements.append(last);
            for (++at; at < size; ++at) {
                if (!isBlank(text[at]))
                    return std::nullopt;
            }
            return elements;
        } else if (c == u'}') {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QList<QStringView>> splitArrayElements(QStringView text)
{
    return splitElements(text);
}

std::optional<QList<QByteArrayView>> splitArrayElements(QByteArrayView utf8)
{
    return splitElements(utf8);
}

} // namespace vellora::json
