#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vellora::server {

// The request log on standard error. Lines are gathered in memory and written by a thread of its
// own a few times a second, so no request waits for the log's file or pipe; whatever is gathered is
// written before the log goes away. A reader that stops reading holds the requests back, as a
// blocking write would.
class RequestLog
{
public:
    explicit RequestLog(int fd = 2);
    ~RequestLog();

    RequestLog(const RequestLog &) = delete;
    RequestLog &operator=(const RequestLog &) = delete;

    // `line` ends with its newline.
    void add(std::string_view line);

private:
    void run();

    int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_room;
    std::string m_pending;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace vellora::server
