#pragma once

#include "database.h"
#include "filter.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace vellora::server {

// The list parameters of the records API, already clamped.
struct ListQuery
{
    long long page = 1;
    long long perPage = 30;
    bool skipTotal = false;
    std::string filter;
    std::string sort;
};

// Reads page, perPage, skipTotal, filter and sort from the query (first value of each); a value that
// does not parse is an ApiError 400, and a filter or sort naming request or collection macros a 403.
ListQuery readListQuery(const std::function<std::string(const char *)> &param,
                        const std::function<bool(const char *)> &has);

// One collection as the list endpoint sees it: its table, the columns to select, the fields a filter
// may name, the column that limits rows to their owner, a column that makes the order stable, and
// how a row becomes JSON text.
struct CollectionTable
{
    std::string table;
    std::string columns;
    const std::vector<CollectionField> *fields;
    std::string ownerColumn;
    std::string tieBreaker;
    std::function<std::string(const DbRow &)> toJsonText;
};

// {"page","perPage","totalItems","totalPages","items"} for the owner's rows that match, as JSON text.
std::string listRecords(Database &database, const CollectionTable &collection, const std::string &owner,
                        const ListQuery &query);

} // namespace vellora::server
