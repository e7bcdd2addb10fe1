/*
 * Turns milliseconds since 1970 into date text and back, and supplies the clock reading that other
 * code stamps records with. The two public formatters share one helper and differ in the separator
 * alone; the parser takes back what either writes for four-digit years. The clock adds a
 * process-wide offset to the system time at each reading, so an advance shows from the next
 * reading on.
 */
#include "time_util.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace vellora::server {

namespace {

std::string format(std::int64_t ms, char separator)
{
    std::int64_t seconds = ms / 1000;
    std::int64_t millis = ms % 1000;
    // Division rounds towards zero, so a time before 1970 leaves a negative remainder. Borrowing a
    // second keeps the fraction within 0 to 999: -1 becomes second -1 and 999 ms, written as
    // 1969-12-31 23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d%c%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, separator, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis));
    return buffer;
}

bool digits(std::string_view text, std::size_t pos, std::size_t count, int &out)
{
    // The range is checked here, so callers may ask past the end of the text; `out` is written
    // only on success.
    if (pos + count > text.size())
        return false;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

std::atomic<std::int64_t> s_clockOffsetMs{0};

} // namespace

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count()
           + s_clockOffsetMs.load(std::memory_order_relaxed);
}

void advanceClock(std::int64_t ms)
{
    s_clockOffsetMs.fetch_add(ms, std::memory_order_relaxed);
}

std::string formatRecordDate(std::int64_t ms)
{
    return format(ms, ' ');
}

std::string formatIsoDate(std::int64_t ms)
{
    return format(ms, 'T');
}

std::optional<std::int64_t> parseDate(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test has to come before the direct reads of text[4] and text[7]; `digits` checks
    // its own range.
    if (!digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-'
        || !digits(text, 8, 2, day))
        return std::nullopt;
    std::size_t pos = 10;
    int millis = 0;
    int offsetMinutes = 0;
    if (pos < text.size()) {
        if ((text[pos] != 'T' && text[pos] != ' ') || !digits(text, pos + 1, 2, hour) || text.size() < pos + 9
            || text[pos + 3] != ':' || !digits(text, pos + 4, 2, minute) || text[pos + 6] != ':'
            || !digits(text, pos + 7, 2, second))
            return std::nullopt;
        pos += 9;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            int scale = 100;
            const std::size_t start = pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                // The weights run 100, 10, 1 and then 0: ".5" is 500 ms, and digits past the third
                // are read but add nothing, so ".1239" is 123.
                millis += (text[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            if (pos == start)
                return std::nullopt;
        }
        if (pos < text.size()) {
            if (text[pos] == 'Z' && pos + 1 == text.size()) {
                ++pos;
            } else if (text[pos] == '+' || text[pos] == '-') {
                int offsetHours = 0, offsetMins = 0;
                const bool colon = text.size() == pos + 6 && text[pos + 3] == ':';
                if (!digits(text, pos + 1, 2, offsetHours) || !digits(text, pos + (colon ? 4 : 3), 2, offsetMins)
                    || text.size() != pos + (colon ? 6 : 5))
                    return std::nullopt;
                // Subtracted below, since a zone ahead of UTC shows a later hour: 12:00+08:00
                // gives 480 minutes and ends as 04:00 UTC.
                offsetMinutes = (offsetHours * 60 + offsetMins) * (text[pos] == '-' ? -1 : 1);
                pos = text.size();
            } else {
                return std::nullopt;
            }
        }
    }
    // Second 60 passes as a leap second; timegm carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    const std::int64_t seconds = static_cast<std::int64_t>(timegm(&parts)) - offsetMinutes * 60;
    return seconds * 1000 + millis;
}

} // namespace vellora::server
