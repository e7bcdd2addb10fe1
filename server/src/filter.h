#pragma once

#include "database.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::server {

enum class FieldType { Text, Number, Bool, Date, Json };

// A field a filter or sort may name; `column` is the SQL column that holds it.
struct CollectionField
{
    std::string name;
    std::string column;
    FieldType type;
};

struct SqlFragment
{
    std::string sql;
    DbParams params;
};

class FilterError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Turns a filter expression of the records API into a SQL condition. Values only ever become bound
// parameters and identifiers only ever the columns of `fields`; anything else is a FilterError.
SqlFragment compileFilter(std::string_view filter, const std::vector<CollectionField> &fields, Dialect dialect);
// Turns "-a,b,+c" into an ORDER BY list (without the keywords).
std::string compileSort(std::string_view sort, const std::vector<CollectionField> &fields);

} // namespace vellora::server
