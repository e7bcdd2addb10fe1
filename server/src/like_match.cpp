#include "like_match.h"

#include <cstring>
#include <string>
#include <vector>

namespace vellora::server {

namespace {

constexpr std::size_t kReportEvery = 1 << 20;
constexpr std::size_t kNone = std::string_view::npos;

unsigned char fold(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

std::size_t charLength(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Plain text (ASCII letters folded), or a number of "_".
struct Piece
{
    std::string text;
    std::size_t anyChars = 0;
};
using Segment = std::vector<Piece>;

// The pattern split at its "%": the first segment is matched at the start of the text, the last at
// its end, the ones between wherever they come first. One segment: the whole text. False when the
// pattern ends in its escape character, which matches nothing (as SQLite has it).
bool split(std::string_view pattern, std::string_view escape, std::vector<Segment> &segments)
{
    segments.assign(1, {});
    const auto plain = [&segments](std::string_view bytes) {
        Segment &segment = segments.back();
        if (segment.empty() || segment.back().anyChars > 0)
            segment.push_back({});
        for (const char c : bytes)
            segment.back().text += static_cast<char>(fold(static_cast<unsigned char>(c)));
    };
    std::size_t at = 0;
    while (at < pattern.size()) {
        if (!escape.empty() && pattern.compare(at, escape.size(), escape) == 0) {
            at += escape.size();
            if (at >= pattern.size())
                return false;
            const std::size_t length = charLength(static_cast<unsigned char>(pattern[at]));
            plain(pattern.substr(at, length));
            at += length;
        } else if (pattern[at] == '%') {
            segments.emplace_back();
            ++at;
        } else if (pattern[at] == '_') {
            Segment &segment = segments.back();
            if (segment.empty() || segment.back().anyChars == 0)
                segment.push_back({{}, 0});
            ++segment.back().anyChars;
            ++at;
        } else {
            const std::size_t length = charLength(static_cast<unsigned char>(pattern[at]));
            plain(pattern.substr(at, length));
            at += length;
        }
    }
    return true;
}

class Matcher
{
public:
    Matcher(std::string_view subject, const std::function<bool(std::size_t)> &keepGoing)
        : m_text(subject)
        , m_keepGoing(keepGoing)
    {}

    bool stopped() const { return m_stopped; }

    // Where `segment` matched from `at` ends, or kNone.
    std::size_t matchAt(const Segment &segment, std::size_t at)
    {
        for (const Piece &piece : segment) {
            if (piece.anyChars > 0) {
                for (std::size_t i = 0; i < piece.anyChars; ++i) {
                    if (at >= m_text.size())
                        return kNone;
                    at += charLength(static_cast<unsigned char>(m_text[at]));
                }
                if (at > m_text.size())
                    return kNone;
                continue;
            }
            if (m_text.size() - at < piece.text.size())
                return kNone;
            for (std::size_t i = 0; i < piece.text.size(); ++i) {
                if (fold(static_cast<unsigned char>(m_text[at + i])) != static_cast<unsigned char>(piece.text[i])) {
                    spend(i + 1);
                    return kNone;
                }
            }
            spend(piece.text.size());
            at += piece.text.size();
        }
        return at;
    }

    // Where `segment` starts when matched so that it ends at `end`, or kNone.
    std::size_t matchEndingAt(const Segment &segment, std::size_t end)
    {
        for (auto piece = segment.rbegin(); piece != segment.rend(); ++piece) {
            if (piece->anyChars > 0) {
                for (std::size_t i = 0; i < piece->anyChars; ++i) {
                    if (end == 0)
                        return kNone;
                    --end;
                    while (end > 0 && (static_cast<unsigned char>(m_text[end]) & 0xC0) == 0x80)
                        --end;
                }
                continue;
            }
            if (end < piece->text.size())
                return kNone;
            end -= piece->text.size();
            if (matchAt({*piece}, end) == kNone)
                return kNone;
        }
        return end;
    }

    // The end of the first match of `segment` that starts at `from` or later and ends by `limit`, or
    // kNone.
    std::size_t find(const Segment &segment, std::size_t from, std::size_t limit)
    {
        if (segment.size() == 1 && segment.front().anyChars == 0)
            return findText(segment.front().text, from, limit);
        if (segment.front().anyChars > 0) {
            for (std::size_t at = from; at < limit && !m_stopped;
                 at += charLength(static_cast<unsigned char>(m_text[at]))) {
                const std::size_t end = matchAt(segment, at);
                spend(1);
                if (end != kNone && end <= limit)
                    return end;
            }
            return kNone;
        }
        // A start is where the first byte matches: plain text never starts inside a character.
        const auto first = static_cast<unsigned char>(segment.front().text.front());
        const bool letter = first >= 'a' && first <= 'z';
        const auto other = static_cast<char>(letter ? first - ('a' - 'A') : first);
        for (std::size_t at = from; at < limit && !m_stopped; ++at) {
            std::size_t next = at;
            if (letter) {
                while (next < limit && m_text[next] != static_cast<char>(first) && m_text[next] != other)
                    ++next;
            } else {
                const void *hit = std::memchr(m_text.data() + at, first, limit - at);
                next = hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - m_text.data()) : limit;
            }
            spend(next - at + 1);
            at = next;
            if (at >= limit)
                break;
            const std::size_t end = matchAt(segment, at);
            if (end != kNone && end <= limit)
                return end;
        }
        return kNone;
    }

private:
    // Plain text (the usual "contains") in time linear in the text, whatever the two hold: each byte
    // of the text is looked at about once (Knuth, Morris and Pratt).
    std::size_t findText(const std::string &text, std::size_t from, std::size_t limit)
    {
        std::vector<std::size_t> fallback(text.size() + 1, 0);
        for (std::size_t i = 1, k = 0; i < text.size(); ++i) {
            while (k > 0 && text[i] != text[k])
                k = fallback[k];
            if (text[i] == text[k])
                ++k;
            fallback[i + 1] = k;
        }
        std::size_t matched = 0;
        for (std::size_t at = from; at < limit; ++at) {
            const auto c = static_cast<char>(fold(static_cast<unsigned char>(m_text[at])));
            while (matched > 0 && c != text[matched])
                matched = fallback[matched];
            if (c == text[matched] && ++matched == text.size())
                return at + 1;
            if ((at - from) % 4096 == 4095) {
                spend(4096);
                if (m_stopped)
                    return kNone;
            }
        }
        return kNone;
    }

    void spend(std::size_t bytes)
    {
        m_work += bytes;
        if (m_work < kReportEvery)
            return;
        if (!m_keepGoing(m_work))
            m_stopped = true;
        m_work = 0;
    }

    std::string_view m_text;
    const std::function<bool(std::size_t)> &m_keepGoing;
    std::size_t m_work = 0;
    bool m_stopped = false;
};

} // namespace

std::optional<bool> likeMatches(std::string_view pattern, std::string_view subject, std::string_view escape,
                                const std::function<bool(std::size_t)> &keepGoing)
{
    std::vector<Segment> segments;
    if (!split(pattern, escape, segments))
        return false;
    Matcher matcher(subject, keepGoing);
    if (segments.size() == 1)
        return matcher.matchAt(segments.front(), 0) == subject.size();
    std::size_t at = matcher.matchAt(segments.front(), 0);
    const std::size_t lastStart = matcher.matchEndingAt(segments.back(), subject.size());
    if (at == kNone || lastStart == kNone || lastStart < at)
        return false;
    // Each segment between at its first place: any later place leaves less room for the rest.
    for (std::size_t i = 1; i + 1 < segments.size(); ++i) {
        if (segments[i].empty())
            continue;
        at = matcher.find(segments[i], at, lastStart);
        if (matcher.stopped())
            return std::nullopt;
        if (at == kNone)
            return false;
    }
    return true;
}

} // namespace vellora::server
