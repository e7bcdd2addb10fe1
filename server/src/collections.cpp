#include "collections.h"

#include "api_error.h"

#include <charconv>

namespace vellora::server {

namespace {

long long parseInteger(const std::string &text)
{
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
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

void refuseMacros(const std::string &text)
{
    if (text.find("@collection.") != std::string::npos)
        throw ApiError(403, "Only superusers can filter by @collection.");
    if (text.find("@request.") != std::string::npos)
        throw ApiError(403, "Only superusers can filter by @request.");
}

} // namespace

ListQuery readListQuery(const std::function<std::string(const char *)> &param,
                        const std::function<bool(const char *)> &has)
{
    ListQuery query;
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

std::string listRecords(Database &database, const CollectionTable &collection, const std::string &owner,
                        const ListQuery &query)
{
    std::string where = collection.ownerColumn + " = ?";
    DbParams params{owner};
    std::string order;
    try {
        if (!query.filter.empty()) {
            SqlFragment filter = compileFilter(query.filter, *collection.fields, database.dialect());
            where += " AND (" + filter.sql + ")";
            params.insert(params.end(), filter.params.begin(), filter.params.end());
        }
        if (!query.sort.empty())
            order = compileSort(query.sort, *collection.fields) + ", ";
    } catch (const FilterError &) {
        throw ApiError::badRequest();
    }
    order += collection.tieBreaker + " ASC";

    DbParams pageParams = params;
    pageParams.emplace_back(static_cast<std::int64_t>(query.perPage));
    pageParams.emplace_back(static_cast<std::int64_t>((query.page - 1) * query.perPage));
    const std::string select = "SELECT " + collection.columns + " FROM " + collection.table + " WHERE " + where
                               + " ORDER BY " + order + " LIMIT ? OFFSET ?";
    // The page and its total come from one snapshot.
    return database.transaction(false, [&](DbConnection &connection) {
        std::string items = "[";
        for (const DbRow &row : connection.query(select, pageParams)) {
            if (items.size() > 1)
                items += ',';
            items += collection.toJsonText(row);
        }
        items += ']';
        long long total = -1;
        long long pages = -1;
        if (!query.skipTotal) {
            total = connection.query("SELECT COUNT(*) FROM " + collection.table + " WHERE " + where, params)
                        .front()
                        .integer(0);
            pages = (total + query.perPage - 1) / query.perPage;
        }
        return "{\"items\":" + items + ",\"page\":" + std::to_string(query.page)
               + ",\"perPage\":" + std::to_string(query.perPage) + ",\"totalItems\":" + std::to_string(total)
               + ",\"totalPages\":" + std::to_string(pages) + "}";
    });
}

} // namespace vellora::server
