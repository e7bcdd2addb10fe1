/*
 * Answers the record list endpoint and counts the lists each user has running. readListQuery turns
 * raw query parameters into a clamped ListQuery, and listRecords compiles its filter and sort into
 * SQL bound to the owner, reads one page through readWithin and writes the JSON answer. For
 * collections with a size column the page query carries its own size test, and perPage is lowered
 * and the query run again when the owner's rows might not fit. RunningLists is separate from that
 * path: acquire hands out a Place, and destroying the Place gives the slot back under the same
 * mutex.
 */
#include "collections.h"

#include "api_error.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vellora::server {

namespace {

long long parseInteger(const std::string &text)
{
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12abc" stops at "a" and fails the end test, a leading
    // space or "+" fails to parse, and a value beyond 64 bits sets ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw ApiError::badRequest();
    return value;
}

bool parseBool(const std::string &text)
{
    if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True")
        return true;
    if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False")
        return false;
    throw ApiError::badRequest();
}

// A plain, case-sensitive substring search over the raw text, done before anything is compiled, so
// a quoted string that contains one of these words is refused as well.
void refuseMacros(const std::string &text)
{
    if (text.find("@collection.") != std::string::npos)
        throw ApiError(403, "Only superusers can filter by @collection.");
    if (text.find("@request.") != std::string::npos)
        throw ApiError(403, "Only superusers can filter by @request.");
}

// What a row's JSON adds to its stored size: the other fields, their names and quoting.
constexpr std::int64_t kRowOverheadBytes = 512;

// perPage as asked, or lowered so that perPage of the largest matching row fit the page limit. The
// owner's total size settles most lists without looking at single rows.
long long fittingPerPage(DbConnection &connection, const CollectionTable &collection, const std::string &where,
                         const DbParams &params, long long perPage, std::int64_t ownerBytes, const ListLimits &limits)
{
    // Signed 64-bit, so that the sums and comparisons with row sizes below don't mix signed and
    // unsigned values.
    const auto limit = static_cast<std::int64_t>(limits.pageBytes);
    // ownerBytes covers all the owner's rows, matching or not, so it is an upper bound for any
    // page: if it fits together with the overhead of perPage rows, no page can be too large.
    if (ownerBytes + perPage * kRowOverheadBytes <= limit)
        return perPage;
    const auto largest = connection.query(
        "SELECT MAX(" + collection.sizeColumn + ") FROM " + collection.table + " WHERE " + where, params);
    const std::int64_t rowBytes = (largest.empty() ? 0 : largest.front().integer(0)) + kRowOverheadBytes;
    // With a limit of 1048576 and a largest row of 100000 bytes, rowBytes is 100512 and the result
    // is 10. The lower bound of 1 lets a row larger than the limit still be listed, alone on its
    // page. perPage must be at least 1 or the clamp's bounds would cross; readListQuery sees to
    // that.
    return std::clamp<long long>(limit / rowBytes, 1, perPage);
}

} // namespace

ListQuery readListQuery(const std::function<std::string(const char *)> &param,
                        const std::function<bool(const char *)> &has)
{
    ListQuery query;
    // A number that does not parse is an error, but one out of range is corrected: page 0 becomes
    // 1, perPage 0 becomes 30 and perPage 5000 becomes 1000.
    if (has("page")) {
        query.page = parseInteger(param("page"));
        if (query.page <= 0)
            query.page = 1;
    }
    if (has("perPage")) {
        query.perPage = parseInteger(param("perPage"));
        if (query.perPage <= 0)
            query.perPage = 30;
        if (query.perPage > 1000)
            query.perPage = 1000;
    }
    // Keeps page * perPage inside 64 bits.
    if (query.page > 1'000'000'000'000LL)
        query.page = 1'000'000'000'000LL;
    if (has("skipTotal"))
        query.skipTotal = parseBool(param("skipTotal"));
    query.filter = param("filter");
    query.sort = param("sort");
    refuseMacros(query.filter);
    refuseMacros(query.sort);
    return query;
}

ListLimits listLimitsOf(const ServerSettings &settings)
{
    return {settings.pageLimitBytes, std::chrono::milliseconds(settings.listTimeoutMs)};
}

std::string listRecords(Database &database, const CollectionTable &collection, const std::string &owner,
                        const ListQuery &query, const ListLimits &limits)
{
    // The owner condition comes first and its value is the first parameter. The "?" marks are
    // bound by position, so params must grow in the same order as the SQL text.
    std::string where = collection.ownerColumn + " = ?";
    DbParams params{owner};
    std::string order;
    try {
        if (!query.filter.empty()) {
            // The parentheses put around the filter's SQL matter: without them an OR in the filter
            // would bind looser than the AND and let in rows of other owners.
            SqlFragment filter = compileFilter(query.filter, *collection.fields, database.dialect());
            where += " AND (" + filter.sql + ")";
            params.insert(params.end(), filter.params.begin(), filter.params.end());
        }
        if (!query.sort.empty())
            order = compileSort(query.sort, *collection.fields) + ", ";
    } catch (const FilterError &) {
        throw ApiError::badRequest();
    }
    // Rows with equal sort values could otherwise change places between two queries, and paging by
    // offset would then repeat some and miss others. With no sort asked, this is the whole order.
    order += collection.tieBreaker + " ASC";
    const bool sized = !collection.sizeColumn.empty();
    const auto pageLimit = static_cast<std::int64_t>(limits.pageBytes);
    // Where the rows are large, the page's query gives nothing unless the owner's rows together fit
    // the page limit at the perPage asked: a page larger than the limit is never read.
    const std::string select = "SELECT " + collection.columns + " FROM " + collection.table + " WHERE " + where
                               + (sized ? " AND (" + collection.ownerBytesSql + ") <= ?" : std::string()) + " ORDER BY "
                               + order + " LIMIT ? OFFSET ?";
    try {
        // The page and its total come from one snapshot, and all its queries share the time limit.
        return database.readWithin(limits.time, [&](DbConnection &connection) {
            // Runs the page query for a given perPage. The values are appended in the order of the
            // SQL's marks: the owner again for the size subquery, the size allowed, then limit and
            // offset. It works on a copy, since params is used again for the largest row and the
            // total.
            const auto pageOf = [&](long long perPage, std::int64_t ownerBytesAtMost) {
                DbParams pageParams = params;
                if (sized) {
                    pageParams.emplace_back(owner);
                    pageParams.emplace_back(ownerBytesAtMost);
                }
                pageParams.emplace_back(static_cast<std::int64_t>(perPage));
                // The offset follows the perPage passed in, so a lowered one moves the page's
                // start too: page 3 starts at row 60 with 30 per page, but at row 18 with 9.
                pageParams.emplace_back(static_cast<std::int64_t>((query.page - 1) * perPage));
                return connection.query(select, pageParams);
            };
            long long perPage = query.perPage;
            // The overhead of a full page is taken off beforehand: with a limit of 1048576 and 30
            // rows, the owner's stored bytes may reach 1048576 - 15360 = 1033216. A negative
            // result just matches no rows and leads to the check below.
            std::vector<DbRow> rows = pageOf(perPage, pageLimit - perPage * kRowOverheadBytes);
            // Nothing came: nothing matches, or the owner's rows are too large for this perPage.
            if (sized && rows.empty()) {
                std::int64_t ownerBytes = 0;
                if (const auto owned = connection.query(collection.ownerBytesSql, {owner}); !owned.empty())
                    ownerBytes = owned.front().integer(0);
                // The same inequality as in the page query, turned round. If it is false the size
                // test passed, so the page really is empty and there is no need to query again.
                if (ownerBytes + perPage * kRowOverheadBytes > pageLimit) {
                    perPage = fittingPerPage(connection, collection, where, params, perPage, ownerBytes, limits);
                    // The largest possible value switches the size test off while keeping the same
                    // SQL; the lowered perPage now bounds the page instead.
                    rows = pageOf(perPage, std::numeric_limits<std::int64_t>::max());
                }
            }
            // Only a guess for the reservation, to spare the string from growing step by step:
            // strings count their length, other values 8 bytes. A low guess costs a reallocation,
            // not correctness.
            std::size_t estimate = 2;
            for (const DbRow &row : rows) {
                for (const DbValue &value : row.values)
                    estimate += std::holds_alternative<std::string>(value) ? std::get<std::string>(value).size() : 8;
                estimate += kRowOverheadBytes;
            }
            std::string text;
            text.reserve(estimate + 128);
            text += "{\"items\":[";
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (i > 0)
                    text += ',';
                collection.appendJsonText(rows[i], text);
                // Each row goes once written, so the page is held about once, not twice.
                std::vector<DbValue>().swap(rows[i].values);
            }
            text += ']';
            // With skipTotal both stay at -1 in the answer, and the count query is not run.
            long long total = -1;
            long long pages = -1;
            if (!query.skipTotal) {
                // Uses where and params without the size test, so the total counts all matching
                // rows even when the first page query was held back.
                total = connection.query("SELECT COUNT(*) FROM " + collection.table + " WHERE " + where, params)
                            .front()
                            .integer(0);
                // Rounds up: 31 rows at 30 per page give 60 / 30 = 2 pages, and 0 rows give 0. It
                // uses the lowered perPage, to agree with the rows sent.
                pages = (total + perPage - 1) / perPage;
            }
            text += ",\"page\":" + std::to_string(query.page) + ",\"perPage\":" + std::to_string(perPage)
                    + ",\"totalItems\":" + std::to_string(total) + ",\"totalPages\":" + std::to_string(pages) + "}";
            return text;
        });
    } catch (const DbError &error) {
        // Only these two kinds can be cured by changing the request, so they become a 400 with
        // advice; other database errors pass on unchanged.
        if (error.kind() == DbError::Kind::Timeout)
            throw ApiError::badRequest("The list took too long to run; narrow its filter.");
        if (error.kind() == DbError::Kind::TooComplex)
            throw ApiError::badRequest("The list's filter is too complex; simplify it.");
        throw;
    }
}

// A default-made or moved-from Place has no list and gives nothing back, so each slot is returned
// once. The raw pointer means the RunningLists must outlive its places. Erasing at zero keeps the
// map to users with a list running.
RunningLists::Place::~Place()
{
    if (!m_lists)
        return;
    std::lock_guard lock(m_lists->m_mutex);
    if (--m_lists->m_running[m_user] == 0)
        m_lists->m_running.erase(m_user);
}

RunningLists::Place RunningLists::acquire(const std::string &user)
{
    std::lock_guard lock(m_mutex);
    // The lookup creates a zero entry for a new user. If the limit is 0 or less that entry is
    // refused at once, and it is erased so that refused users do not pile up in the map.
    int &running = m_running[user];
    if (running >= m_perUser) {
        if (running == 0)
            m_running.erase(user);
        return {};
    }
    ++running;
    return Place(this, user);
}

} // namespace vellora::server
