/*
 * Text helpers that work on raw UTF-8 bytes and keep no state. There are two ways of reading UTF-8
 * here: trimText and utf16Length use the lenient decodeAt, which turns malformed input into U+FFFD
 * and goes on, while isValidUtf8 is strict and refuses the whole text. The JSON and e-mail checks
 * are plain byte scans, not full parsers.
 */
#include "text_util.h"

#include <algorithm>
#include <cstdint>

namespace vellora::server {

namespace {

bool isTrimmableSpace(char32_t c)
{
    // Of the control characters only tab to carriage return (0x09 to 0x0D) count as space; NUL and
    // the rest stay in the text.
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

// Decodes one code point at `pos` and advances past it; a malformed sequence gives U+FFFD.
char32_t decodeAt(std::string_view text, std::size_t &pos)
{
    const auto lead = static_cast<std::uint8_t>(text[pos++]);
    if (lead < 0x80)
        return lead;
    int extra = 0;
    char32_t value = 0;
    if (lead >= 0xF0 && lead < 0xF8) {
        extra = 3;
        value = lead & 0x07;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        extra = 2;
        value = lead & 0x0F;
    } else if (lead >= 0xC0 && lead < 0xE0) {
        extra = 1;
        value = lead & 0x1F;
    } else {
        // A stray continuation byte or a lead from 0xF8 up: only this one byte is consumed, so
        // decoding goes on at the next.
        return 0xFFFD;
    }
    for (int i = 0; i < extra; ++i) {
        // The byte that breaks the sequence is not consumed, so it is decoded afresh: E2 41 gives
        // U+FFFD and then "A".
        if (pos >= text.size() || (static_cast<std::uint8_t>(text[pos]) & 0xC0) != 0x80)
            return 0xFFFD;
        value = (value << 6) | (static_cast<std::uint8_t>(text[pos]) & 0x3F);
        ++pos;
    }
    return value;
}

} // namespace

// U+FFFD is not a trimmable space, so the front scan stops at a malformed sequence and leaves it
// in place. Text of spaces alone gives an empty string.
std::string trimText(std::string_view utf8)
{
    std::size_t begin = 0;
    std::size_t end = utf8.size();
    while (begin < end) {
        std::size_t next = begin;
        if (!isTrimmableSpace(decodeAt(utf8, next)))
            break;
        begin = next;
    }
    // Walk back over whole code points: find the start of the last one each time.
    while (end > begin) {
        // For "a" followed by U+3000 (E3 80 80), end is 4 and start steps from 3 back to 1, the
        // lead byte; the space is decoded there and end becomes 1.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<std::uint8_t>(utf8[start]) & 0xC0) == 0x80)
            --start;
        std::size_t probe = start;
        if (!isTrimmableSpace(decodeAt(utf8, probe)))
            break;
        end = start;
    }
    return std::string(utf8.substr(begin, end - begin));
}

// Code points from U+10000 up need a surrogate pair: U+1F600 is four bytes in UTF-8 and counts as
// 2. Each malformed sequence counts as 1.
std::size_t utf16Length(std::string_view utf8)
{
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < utf8.size())
        units += decodeAt(utf8, pos) >= 0x10000 ? 2 : 1;
    return units;
}

// Bytes outside A to Z are left alone, so multi-byte characters survive intact and the locale has
// no influence.
std::string asciiLower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

bool isValidUtf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[pos]);
        if (lead < 0x80) {
            ++pos;
            continue;
        }
        int extra = 0;
        char32_t value = 0;
        // The smallest code point that needs this many bytes; a smaller result means an overlong
        // form. E0 80 AF decodes to 0x2F, below 0x800, and is refused.
        char32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            value = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            value = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            value = lead & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        // The lead and its `extra` bytes must all be there, which keeps the reads below in range.
        if (text.size() - pos <= static_cast<std::size_t>(extra))
            return false;
        for (int i = 1; i <= extra; ++i) {
            const auto next = static_cast<std::uint8_t>(text[pos + static_cast<std::size_t>(i)]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Also refuses surrogates (ED A0 80 is U+D800) and values past the Unicode range (F4 90 80
        // 80 is 0x110000).
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        pos += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// NUL needs its own test because it is valid UTF-8.
bool isStorableText(std::string_view text)
{
    return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}

// Tracks bracket depth without recursion: with limit 2, "[[1]]" passes and "[[[" fails at the
// third bracket. True says nothing about whether the JSON is well formed.
bool jsonNestingWithin(std::string_view jsonText, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < jsonText.size(); ++i) {
        const char c = jsonText[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string and brackets after it are
            // still ignored.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool looksLikeEmail(std::string_view text)
{
    if (text.empty() || text.size() > 255)
        return false;
    const auto at = text.find('@');
    if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos)
        return false;
    const std::string_view domain = text.substr(at + 1);
    const auto dot = domain.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= domain.size() || domain.back() == '.')
        return false;
    // The cast keeps bytes from 0x80 up from comparing as negative where char is signed, so
    // non-ASCII addresses pass.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

} // namespace vellora::server
