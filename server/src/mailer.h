#pragma once

#include "server_settings.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vellora::server {

struct OutgoingMail
{
    std::string to;
    std::string subject;
    std::string body;
};

// The whole message as sent: headers, a blank line, the UTF-8 body.
std::string renderMail(const std::string &from, const OutgoingMail &mail);

// A mail was not taken: the queue of mails waiting to go out is full.
class MailQueueFull : public std::runtime_error
{
public:
    MailQueueFull()
        : std::runtime_error("the mail queue is full")
    {}
};

class Mailer
{
public:
    virtual ~Mailer() = default;
    // Hands a mail over for delivery; false (and the mail dropped) when the queue is full.
    virtual bool tryEnqueue(const OutgoingMail &mail) = 0;
    // Whether a mail handed over now would be taken.
    virtual bool hasRoom() { return true; }
    // tryEnqueue, with a full queue thrown as MailQueueFull.
    void send(const OutgoingMail &mail);
};

// One file per message in a folder; each file appears complete (written aside, then renamed).
class OutboxMailer : public Mailer
{
public:
    OutboxMailer(std::filesystem::path folder, std::string from);
    bool tryEnqueue(const OutgoingMail &mail) override;

private:
    std::filesystem::path m_folder;
    std::string m_from;
};

// Delivers through an SMTP server on a thread of its own, so a slow mail server never holds up a
// request; a failed delivery is tried three times. At most `queueLimit` mails wait: a mail server
// that is away or slow cannot make the queue grow without end.
class SmtpMailer : public Mailer
{
public:
    SmtpMailer(SmtpSettings settings, std::string from, std::size_t queueLimit);
    ~SmtpMailer() override;
    bool tryEnqueue(const OutgoingMail &mail) override;
    bool hasRoom() override;

private:
    void run();
    void deliver(const OutgoingMail &mail);

    SmtpSettings m_settings;
    std::string m_from;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<OutgoingMail> m_queue;
    std::size_t m_queueLimit;
    bool m_stopping = false;
    std::thread m_thread;
};

std::unique_ptr<Mailer> makeMailer(const ServerSettings &settings);

} // namespace vellora::server
