#pragma once

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vellora::server {

// The connections open at once, in all and per client address. An IPv6 peer counts as its /64
// network (one subscriber's, as the request limits count it), an IPv4-mapped one as its IPv4
// address. A trusted proxy carries the connections of many clients: it counts in the total only.
class ConnectionLimits
{
public:
    enum class Admission { Admitted, TooMany, TooManyFromAddress };

    ConnectionLimits(std::size_t total, std::size_t perAddress, const std::vector<std::string> &trustedProxies);

    // Counts a connection from `peer` unless that would pass a limit; an admitted one is counted
    // under `key` until `leave`.
    Admission enter(const sockaddr_storage &peer, std::string &key);
    void leave(const std::string &key);
    // Returns once every admitted connection has left.
    void waitUntilEmpty();

private:
    // Shared with the connections, which leave after the listener may have stopped waiting.
    struct State
    {
        std::mutex mutex;
        std::condition_variable empty;
        std::size_t open = 0;
        std::unordered_map<std::string, std::size_t> byAddress;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::size_t m_total;
    std::size_t m_perAddress;
    // The proxies' addresses as 16 bytes (IPv4 as IPv4-mapped).
    std::vector<std::array<unsigned char, 16>> m_trusted;
};

// The memory of the large bodies read ahead of their requests' turns. A body reserves its whole
// length before any of it is read, so what they hold at once is bounded in all and per client
// address, and no body ever waits for room while holding some: a reservation that does not fit
// waits (reading nothing) until others end.
class BodyBudget
{
public:
    BodyBudget(std::size_t total, std::size_t perAddress);

    // Reserves `bytes` for the client address `key` (empty: counted in the total only), waiting
    // until `deadline` for room; false when there was none by then.
    bool reserve(const std::string &key, std::size_t bytes, std::chrono::steady_clock::time_point deadline);
    void release(const std::string &key, std::size_t bytes);

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::size_t m_used = 0;
    std::unordered_map<std::string, std::size_t> m_byAddress;
    std::size_t m_total;
    std::size_t m_perAddress;
};

} // namespace vellora::server
