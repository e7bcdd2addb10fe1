/*
 * Keeps the counts that bound open connections and the memory of large bodies, in total and per
 * client address. ConnectionLimits::enter turns a peer into a key, counts it under the state's
 * mutex or refuses at once, and leave undoes that count with the same key. BodyBudget works alike
 * in bytes, except that reserve waits for room until a deadline and release wakes the waiters. An
 * empty key stands for a client counted in the total only. Each successful enter or reserve needs
 * exactly one matching leave or release, or the counts drift.
 */
#include "connection_limits.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace vellora::server {

namespace {

using Address = std::array<unsigned char, 16>;

// An address as 16 bytes, IPv4 as IPv4-mapped IPv6; false for any other family.
bool addressOf(const sockaddr_storage &peer, Address &address)
{
    if (peer.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&peer);
        address.fill(0);
        // The mapped form is ten zero bytes, two of 0xff, then the four IPv4 bytes, already in
        // network order. An IPv4 peer and its mapped IPv6 form thus compare equal, in the proxy
        // list and in the keys.
        address[10] = address[11] = 0xff;
        std::memcpy(address.data() + 12, &v4->sin_addr, 4);
        return true;
    }
    if (peer.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&peer);
        std::memcpy(address.data(), &v6->sin6_addr, 16);
        return true;
    }
    return false;
}

bool isMappedV4(const Address &address)
{
    static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(address.data(), kPrefix, sizeof kPrefix) == 0;
}

} // namespace

ConnectionLimits::ConnectionLimits(std::size_t total, std::size_t perAddress,
                                   const std::vector<std::string> &trustedProxies)
    : m_total(total)
    , m_perAddress(perAddress)
{
    for (const std::string &proxy : trustedProxies) {
        // Zeroed, so text that parses as neither kind keeps family 0; addressOf then returns false
        // and the entry is left out of the list.
        sockaddr_storage parsed{};
        auto *v4 = reinterpret_cast<sockaddr_in *>(&parsed);
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&parsed);
        if (inet_pton(AF_INET, proxy.c_str(), &v4->sin_addr) == 1)
            parsed.ss_family = AF_INET;
        else if (inet_pton(AF_INET6, proxy.c_str(), &v6->sin6_addr) == 1)
            parsed.ss_family = AF_INET6;
        Address address{};
        if (addressOf(parsed, address))
            m_trusted.push_back(address);
    }
}

// The key is set even when the connection is refused, but only an admitted one may be passed to
// leave: a refused one was never counted.
ConnectionLimits::Admission ConnectionLimits::enter(const sockaddr_storage &peer, std::string &key)
{
    Address address{};
    const bool known = addressOf(peer, address);
    const bool trusted = known && std::find(m_trusted.begin(), m_trusted.end(), address) != m_trusted.end();
    key.clear();
    // A trusted proxy or an unknown family keeps the empty key. The others give 4 or 8 bytes, and
    // the differing lengths keep IPv4 and IPv6 keys from ever meeting.
    if (known && !trusted) {
        // IPv4 by its 4 bytes, IPv6 by its network's 8.
        key = isMappedV4(address) ? std::string(reinterpret_cast<const char *>(address.data()) + 12, 4)
                                  : std::string(reinterpret_cast<const char *>(address.data()), 8);
    }
    std::lock_guard lock(m_state->mutex);
    // Checked before the address entry is touched, so a refusal here leaves nothing to undo. The
    // open count itself rises only after both limits have passed.
    if (m_state->open >= m_total)
        return Admission::TooMany;
    if (!key.empty()) {
        // The lookup creates a zero entry for a new address; with a per-address limit of 0 it is
        // refused and erased again just below.
        std::size_t &fromAddress = m_state->byAddress[key];
        if (fromAddress >= m_perAddress) {
            if (fromAddress == 0)
                m_state->byAddress.erase(key);
            return Admission::TooManyFromAddress;
        }
        ++fromAddress;
    }
    ++m_state->open;
    return Admission::Admitted;
}

void ConnectionLimits::leave(const std::string &key)
{
    // The state is kept alive here: once the count reaches zero the listener may go away.
    const std::shared_ptr<State> state = m_state;
    std::lock_guard lock(state->mutex);
    if (!key.empty()) {
        const auto found = state->byAddress.find(key);
        // Entries go at zero, so the map holds only addresses with open connections and does not
        // grow with every client ever seen.
        if (found != state->byAddress.end() && --found->second == 0)
            state->byAddress.erase(found);
    }
    if (--state->open == 0)
        state->empty.notify_all();
}

// Returns at once when nothing is open. It does not stop new connections from entering, so the
// caller has to stop admitting them first for the result to last.
void ConnectionLimits::waitUntilEmpty()
{
    std::unique_lock lock(m_state->mutex);
    m_state->empty.wait(lock, [this] { return m_state->open == 0; });
}

BodyBudget::BodyBudget(std::size_t total, std::size_t perAddress)
    : m_total(total)
    , m_perAddress(perAddress)
{}

bool BodyBudget::reserve(const std::string &key, std::size_t bytes, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    // Run with the mutex held, before waiting and after each wake-up. With 40 of 100 bytes used in
    // total and 30 of 50 by this address, 20 more fit but 21 do not, as 51 passes the address
    // limit.
    const auto fits = [&] {
        const auto mine = m_byAddress.find(key);
        const std::size_t fromAddress = mine == m_byAddress.end() ? 0 : mine->second;
        return m_used + bytes <= m_total && (key.empty() || fromAddress + bytes <= m_perAddress);
    };
    // The test comes before the wait, so a deadline already past still succeeds if there is room.
    // On false nothing has been counted and nothing must be released.
    if (!m_freed.wait_until(lock, deadline, fits))
        return false;
    m_used += bytes;
    if (!key.empty())
        m_byAddress[key] += bytes;
    return true;
}

// Takes the same key and byte count as the reserve it ends; ConnectionStream keeps both for this.
void BodyBudget::release(const std::string &key, std::size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_used -= bytes;
        if (!key.empty()) {
            const auto found = m_byAddress.find(key);
            if (found != m_byAddress.end() && (found->second -= bytes) == 0)
                m_byAddress.erase(found);
        }
    }
    // Wakes all waiters, since they want different sizes for different addresses and a single one
    // woken might still not fit. The lock is already released, so they need not wait for it here.
    m_freed.notify_all();
}

} // namespace vellora::server
