#pragma once

#include "server_settings.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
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

class Mailer
{
public:
    virtual ~Mailer() = default;
    virtual void send(const OutgoingMail &mail) = 0;
};

// One file per message in a folder; each file appears complete (written aside, then renamed).
class OutboxMailer : public Mailer
{
public:
    OutboxMailer(std::filesystem::path folder, std::string from);
    void send(const OutgoingMail &mail) override;

private:
    std::filesystem::path m_folder;
    std::string m_from;
};

// Delivers through an SMTP server on a thread of its own, so a slow mail server never holds up a
// request; a failed delivery is tried three times.
class SmtpMailer : public Mailer
{
public:
    SmtpMailer(SmtpSettings settings, std::string from);
    ~SmtpMailer() override;
    void send(const OutgoingMail &mail) override;

private:
    void run();
    void deliver(const OutgoingMail &mail);

    SmtpSettings m_settings;
    std::string m_from;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<OutgoingMail> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

std::unique_ptr<Mailer> makeMailer(const ServerSettings &settings);

} // namespace vellora::server
