#include "core/json_elements.h"

#include <algorithm>

namespace vellora::json {

std::optional<QList<QStringView>> splitArrayElements(QStringView text)
{
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    qsizetype at = 0;
    const qsizetype size = text.size();
    while (at < size && isBlank(text[at]))
        ++at;
    if (at == size || text[at] != u'[')
        return std::nullopt;
    QList<QStringView> elements;
    qsizetype start = ++at;
    int depth = 0;
    bool inString = false;
    for (; at < size; ++at) {
        const char16_t c = text[at].unicode();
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
            const QStringView last = text.sliced(start, at - start);
            // "[]" has no element; a blank one anywhere else is a fault the parse reports.
            if (!elements.isEmpty() || std::any_of(last.begin(), last.end(), [&](QChar d) { return !isBlank(d); }))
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

} // namespace vellora::json
