/*
 * Fetches small answers from other services within a fixed time and size, and holds the address
 * helpers that go with it. httpGet splits the address, sets up an httplib client and hands its
 * socket to a SocketDeadline, whose own thread shuts the socket down when the time is up. The body
 * is gathered piece by piece so that the size limit applies while it arrives. Failures come back
 * in the response's error text with status 0.
 */
#include "outbound_http.h"

#include "request_turns.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vellora::server {

namespace {

// Shuts the sockets of one exchange down when its deadline passes, which ends any wait of httplib's
// on them at once. It works on duplicates of the descriptors, so a descriptor that httplib has
// closed (and the system has handed out again) is never touched.
class SocketDeadline
{
public:
    explicit SocketDeadline(std::chrono::milliseconds timeout)
        : m_deadline(std::chrono::steady_clock::now() + timeout)
        , m_thread([this] { watch(); })
    {}

    // Wakes the watcher early when the exchange ended in time. The duplicates are closed after the
    // join, when watch() can no longer use them.
    ~SocketDeadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_wake.notify_all();
        m_thread.join();
        for (const int fd : m_sockets)
            ::close(fd);
    }

    void adopt(int fd)
    {
        // A duplicate refers to the same open socket, so shutting it down also ends waits on
        // httplib's own descriptor.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return;
        std::lock_guard lock(m_mutex);
        m_sockets.push_back(copy);
        // A socket that arrives after the deadline was missed by the loop in watch(), so it is
        // shut down here.
        if (m_expired)
            ::shutdown(copy, SHUT_RDWR);
    }

    bool expired()
    {
        std::lock_guard lock(m_mutex);
        return m_expired;
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        // True means the destructor ran first; false means the deadline passed. The predicate
        // keeps a spurious wake-up from counting as either.
        if (m_wake.wait_until(lock, m_deadline, [this] { return m_finished; }))
            return;
        m_expired = true;
        for (const int fd : m_sockets)
            ::shutdown(fd, SHUT_RDWR);
    }

    std::chrono::steady_clock::time_point m_deadline;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<int> m_sockets;
    bool m_finished = false;
    bool m_expired = false;
    // Declared last, so the thread starts after the other members that watch() uses have been
    // constructed.
    std::thread m_thread;
};

bool isLoopbackHost(std::string_view host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    in_addr address{};
    // The prefix alone is not enough: "127.example.org" starts with "127." too, but inet_pton
    // rejects it because it is not a numeric address.
    return host.rfind("127.", 0) == 0 && ::inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
}

} // namespace

bool isSecureFetchAddress(std::string_view url)
{
    if (url.empty() || url.rfind("https://", 0) == 0)
        return true;
    if (url.rfind("http://", 0) != 0)
        return false;
    std::string_view authority = url.substr(7);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos)
        return false;
    // The host without its port; an IPv6 literal keeps its brackets.
    const auto colon = authority.rfind(':');
    // A colon after the bracket starts a port, one before it belongs to the address. "[::1]:8080"
    // has its last colon at 5 and the bracket at 4, so it is cut to "[::1]"; "[::1]" alone has its
    // last colon at 2 and stays whole.
    const auto bracket = authority.rfind(']');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket))
        authority = authority.substr(0, colon);
    return isLoopbackHost(authority);
}

OutboundResponse httpGet(const std::string &url, std::chrono::milliseconds timeout, std::size_t maxBytes)
{
    // Another service's answer can take the whole timeout: the request that waits for it holds no turn.
    const OutsideTurn outside;
    OutboundResponse response;
    const auto scheme = url.find("://");
    if (scheme == std::string::npos || (url.compare(0, scheme, "http") != 0 && url.compare(0, scheme, "https") != 0)) {
        response.error = "not an http or https address";
        return response;
    }
    const auto pathStart = url.find('/', scheme + 3);
    const std::string origin = pathStart == std::string::npos ? url : url.substr(0, pathStart);
    const std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);

    httplib::Client client(origin);
    if (!client.is_valid()) {
        response.error = "unusable address";
        return response;
    }
    client.enable_server_certificate_verification(true);
    client.set_follow_location(false);
    client.set_connection_timeout(timeout);
    client.set_read_timeout(timeout);
    client.set_write_timeout(timeout);
    // Kept alive, httplib leaves its socket open until the client is destroyed, after the deadline.
    client.set_keep_alive(true);
    // The client's timeouts apply to single connects, reads and writes, which a slow peer can
    // string together; this one covers the exchange as a whole.
    SocketDeadline deadline(timeout);
    client.set_socket_options([&deadline](socket_t fd) { deadline.adopt(fd); });
    bool tooLong = false;
    const auto result = client.Get(
        path, httplib::Headers{{"Accept", "application/json"}}, [&](const httplib::Response &) { return true; },
        [&](const char *data, std::size_t length) {
            // Checked before appending, so the body never grows past maxBytes. Returning false
            // cancels the request, and tooLong records that the cancellation came from here.
            if (response.body.size() + length > maxBytes) {
                tooLong = true;
                return false;
            }
            response.body.append(data, length);
            return true;
        });
    if (!result) {
        // A partial body is dropped, so a caller cannot mistake it for an answer.
        response.body.clear();
        response.error = tooLong              ? "the answer is too long"
                         : deadline.expired() ? "no complete answer in time"
                                              : httplib::to_string(result.error());
        return response;
    }
    response.status = result->status;
    response.cacheControl = result->get_header_value("Cache-Control");
    return response;
}

std::string urlEncode(std::string_view text)
{
    static const char *const digits = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // char may be signed, and a negative value would index outside the digits. As an unsigned
        // byte, 0xC3 gives 12 and 3, written "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-'
            || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

} // namespace vellora::server
