#pragma once

#include "database.h"
#include "filter.h"
#include "server_settings.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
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
// how a row becomes JSON text. Where rows can be large: the column with each row's stored size, and
// a query for the size of all the owner's rows together (one "?" for the owner; it is also run as a
// subquery of the page's query, which gives no rows when they would not fit).
struct CollectionTable
{
    std::string table;
    std::string columns;
    const std::vector<CollectionField> *fields;
    std::string ownerColumn;
    std::string tieBreaker;
    // Appends the row as JSON text.
    std::function<void(const DbRow &, std::string &)> appendJsonText;
    std::string sizeColumn = {};
    std::string ownerBytesSql = {};
};

// What the server allows one list: about how many bytes its page may hold, and how long its queries
// may run together.
struct ListLimits
{
    std::size_t pageBytes;
    std::chrono::milliseconds time;
};

ListLimits listLimitsOf(const ServerSettings &settings);

// {"page","perPage","totalItems","totalPages","items"} for the owner's rows that match, as JSON text.
// A page holds at most about `limits.pageBytes`: where perPage of the largest matching row would not
// fit, perPage is lowered for the whole list (at least 1) before any row is read, and the answer gives
// the lowered value, so page numbers, totalItems and totalPages stay consistent and the next page
// goes on where the last one ended. A list whose queries run past `limits.time` in all, or whose
// filter the engine finds too complex, is a 400.
std::string listRecords(Database &database, const CollectionTable &collection, const std::string &owner,
                        const ListQuery &query, const ListLimits &limits);

// Counts the lists each user has running; acquire() is false while `perUser` of the user's run.
class RunningLists
{
public:
    explicit RunningLists(int perUser)
        : m_perUser(perUser)
    {}

    // Holds one of a user's places while it lives; empty when none was free.
    class Place
    {
    public:
        Place() = default;
        Place(RunningLists *lists, std::string user)
            : m_lists(lists)
            , m_user(std::move(user))
        {}
        Place(Place &&other) noexcept
            : m_lists(std::exchange(other.m_lists, nullptr))
            , m_user(std::move(other.m_user))
        {}
        Place &operator=(Place &&) = delete;
        ~Place();
        explicit operator bool() const { return m_lists != nullptr; }

    private:
        RunningLists *m_lists = nullptr;
        std::string m_user;
    };

    Place acquire(const std::string &user);

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, int> m_running;
    int m_perUser;
};

} // namespace vellora::server
