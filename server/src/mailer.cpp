/*
 * Delivers mail either as files in an outbox folder or over SMTP, both in the form renderMail
 * gives. SmtpMailer puts mail in a bounded queue, and its one thread takes it out and runs a whole
 * SMTP session for each attempt through SmtpConnection. m_mutex guards the queue and the stop
 * flag, and is not held while mail is delivered. Failures inside a session are thrown as
 * exceptions, which the thread's retry loop catches.
 */
#include "mailer.h"

#include "crypto.h"
#include "time_util.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace vellora::server {

namespace {

// "Name <box>" gives "box"; text without both brackets is returned whole.
std::string addressOf(const std::string &from)
{
    const auto open = from.find('<');
    const auto close = from.find('>', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos)
        return from.substr(open + 1, close - open - 1);
    return from;
}

// Uses gmtime_r because the text states a fixed offset of +0000.
std::string rfc2822Date()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S +0000", &parts);
    return buffer;
}

// A plain socket, or TLS over it once `startTls` has run.
class SmtpConnection
{
public:
    // Tries the resolved addresses in turn and keeps the first that connects; throws when none
    // does.
    SmtpConnection(const std::string &host, int port)
    {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
            throw std::runtime_error("cannot resolve the SMTP host");
        for (addrinfo *entry = found; entry && m_fd < 0; entry = entry->ai_next) {
            const int fd = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
            if (fd < 0)
                continue;
            // Without these limits a silent server could block the mailer's only thread for good.
            // They bound single socket calls, not the whole session.
            timeval timeout{30, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
            if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0)
                m_fd = fd;
            else
                ::close(fd);
        }
        freeaddrinfo(found);
        if (m_fd < 0)
            throw std::runtime_error("cannot connect to the SMTP host");
    }

    // The order matters: SSL_shutdown still writes to the socket, so the descriptor is closed
    // last. SSL_set_fd leaves closing it to this class.
    ~SmtpConnection()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        if (m_context)
            SSL_CTX_free(m_context);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // After this, write and readLine go through m_ssl. If a step throws, the destructor frees what
    // was already created.
    void startTls(const std::string &host)
    {
        m_context = SSL_CTX_new(TLS_client_method());
        if (!m_context)
            throw std::runtime_error("TLS unavailable");
        SSL_CTX_set_default_verify_paths(m_context);
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_fd);
        // This only tells the server which name is wanted; the next call makes the handshake check
        // the certificate against that name.
        SSL_set_tlsext_host_name(m_ssl, host.c_str());
        SSL_set1_host(m_ssl, host.c_str());
        if (SSL_connect(m_ssl) != 1)
            throw std::runtime_error("TLS handshake with the SMTP host failed");
    }

    void write(const std::string &text)
    {
        std::size_t sent = 0;
        while (sent < text.size()) {
            // One call may take only part of the text, so the loop goes on from `sent`.
            // MSG_NOSIGNAL turns a closed connection into an error instead of a signal that would
            // end the process.
            const long n = m_ssl ? SSL_write(m_ssl, text.data() + sent, static_cast<int>(text.size() - sent))
                                 : ::send(m_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("SMTP connection lost while sending");
            sent += static_cast<std::size_t>(n);
        }
    }

    // Reads one reply (all its lines) and gives its code.
    int reply()
    {
        while (true) {
            const std::string line = readLine();
            if (line.size() < 3)
                throw std::runtime_error("bad SMTP reply");
            // "250-SIZE" has a dash in fourth place, so more lines follow; "250 OK" or a bare
            // "250" ends the reply and gives 250.
            if (line.size() == 3 || line[3] == ' ')
                return std::stoi(line.substr(0, 3));
        }
    }

    // An empty command sends nothing and just reads, as the server's greeting needs. The line
    // ending is added here, so commands are passed without one.
    void expect(const std::string &command, int code)
    {
        if (!command.empty())
            write(command + "\r\n");
        const int got = reply();
        if (got != code)
            throw std::runtime_error("SMTP server answered " + std::to_string(got));
    }

private:
    // One read may bring several lines or part of one, so bytes after the first CRLF stay in
    // m_buffer for the next call.
    std::string readLine()
    {
        std::string line;
        while (true) {
            const auto end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return line;
            }
            char chunk[1024];
            const long n = m_ssl ? SSL_read(m_ssl, chunk, sizeof chunk) : ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                throw std::runtime_error("SMTP connection lost while reading");
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    int m_fd = -1;
    SSL_CTX *m_context = nullptr;
    SSL *m_ssl = nullptr;
    std::string m_buffer;
};

} // namespace

std::string renderMail(const std::string &from, const OutgoingMail &mail)
{
    std::string text;
    text += "From: " + from + "\r\n";
    text += "To: <" + mail.to + ">\r\n";
    // Base64 keeps non-ASCII text and line breaks out of the raw header line.
    text += "Subject: =?UTF-8?B?" + base64Encode(mail.subject) + "?=\r\n";
    text += "Date: " + rfc2822Date() + "\r\n";
    text += "Message-ID: <" + newRecordId() + "@vellora>\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=UTF-8\r\n";
    text += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    std::string body = mail.body;
    // Bare line feeds become CRLF, as SMTP wants.
    for (std::size_t i = 0; i < body.size(); ++i) {
        // "a\nb" becomes "a\r\nb", while a line feed that already follows a carriage return is
        // left alone.
        if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) {
            body.insert(i, "\r");
            ++i;
        }
    }
    text += body;
    // The text has to end in CRLF, because deliver sends the closing "." straight after it and
    // that must stand on its own line.
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        text += "\r\n";
    return text;
}

// For callers that want an exception where tryEnqueue would return false.
void Mailer::send(const OutgoingMail &mail)
{
    if (!tryEnqueue(mail))
        throw MailQueueFull();
}

OutboxMailer::OutboxMailer(std::filesystem::path folder, std::string from)
    : m_folder(std::move(folder))
    , m_from(std::move(from))
{
    std::filesystem::create_directories(m_folder);
}

// Writes under a temporary name first, so whoever picks up .eml files does not meet a half-written
// one. It does not return false: failures are thrown.
bool OutboxMailer::tryEnqueue(const OutgoingMail &mail)
{
    const std::string name = std::to_string(nowMs()) + "-" + newRecordId();
    const auto temporary = m_folder / ("." + name + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary);
        out << renderMail(m_from, mail);
        if (!out)
            throw std::runtime_error("cannot write to the outbox folder");
    }
    // The inner block has closed the stream by now, so buffered text is written out before the
    // file gets its final name.
    std::filesystem::rename(temporary, m_folder / (name + ".eml"));
    return true;
}

// The thread may use the mutex, the queue and the settings at once, so m_thread has to be declared
// after them in the class.
SmtpMailer::SmtpMailer(SmtpSettings settings, std::string from, std::size_t queueLimit)
    : m_settings(std::move(settings))
    , m_from(std::move(from))
    , m_queueLimit(queueLimit)
    , m_thread([this] { run(); })
{}

// Blocks until the thread has worked through the mail still queued, including its retries and the
// pauses between them.
SmtpMailer::~SmtpMailer()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so that the thread cannot miss it between testing its condition and
        // going to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// Does not wait for room or for delivery: true means queued, and a later delivery failure shows
// only in the log.
bool SmtpMailer::tryEnqueue(const OutgoingMail &mail)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= m_queueLimit)
            return false;
        m_queue.push_back(mail);
    }
    m_wake.notify_one();
    return true;
}

// A snapshot: another thread may take the last place before the caller enqueues.
bool SmtpMailer::hasRoom()
{
    std::lock_guard lock(m_mutex);
    return m_queue.size() < m_queueLimit;
}

void SmtpMailer::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Reached with an empty queue only when stopping, so mail queued before the stop is still
        // tried.
        if (m_queue.empty())
            return;
        OutgoingMail mail = std::move(m_queue.front());
        m_queue.pop_front();
        // Released during delivery so that tryEnqueue and hasRoom do not wait for the network.
        lock.unlock();
        // Pauses 2 s after the first failure and 4 s after the second; after the third the mail is
        // dropped.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            try {
                deliver(mail);
                break;
            } catch (const std::exception &error) {
                // The reason only: addresses, codes and credentials stay out of the log.
                std::cerr << "mail delivery failed (attempt " << attempt << "): " << error.what() << std::endl;
                if (attempt < 3)
                    std::this_thread::sleep_for(std::chrono::seconds(attempt * 2));
            }
        }
        lock.lock();
    }
}

// Runs one session from connecting to QUIT; an unexpected reply code throws and ends the attempt.
void SmtpMailer::deliver(const OutgoingMail &mail)
{
    SmtpConnection connection(m_settings.host, m_settings.port);
    // With "tls" the handshake comes before the greeting; with "starttls" the session begins in
    // plain text and switches after the server agrees with 220.
    if (m_settings.security == "tls")
        connection.startTls(m_settings.host);
    connection.expect("", 220);
    connection.expect("EHLO vellora", 250);
    if (m_settings.security == "starttls") {
        connection.expect("STARTTLS", 220);
        connection.startTls(m_settings.host);
        // The greeting is repeated because SMTP discards what was learned before the switch to
        // TLS.
        connection.expect("EHLO vellora", 250);
    }
    if (!m_settings.username.empty()) {
        // AUTH PLAIN takes an empty identity, the user name and the password with zero bytes
        // between. The first zero is built by count, since a "\0" literal would convert to an
        // empty string.
        const std::string credentials = std::string(1, '\0') + m_settings.username + '\0' + m_settings.password;
        connection.expect("AUTH PLAIN " + base64Encode(credentials), 235);
    }
    connection.expect("MAIL FROM:<" + addressOf(m_from) + ">", 250);
    connection.expect("RCPT TO:<" + mail.to + ">", 250);
    connection.expect("DATA", 354);
    std::string data = renderMail(m_from, mail);
    // Dot-stuffing: a line that starts with "." gets another one.
    for (std::size_t pos = 0; pos < data.size();) {
        // The receiver removes the extra dot; without it, a body line of just "." would end the
        // message early.
        if (data[pos] == '.')
            data.insert(pos, ".");
        const auto next = data.find("\r\n", pos);
        if (next == std::string::npos)
            break;
        pos = next + 2;
    }
    connection.write(data);
    // Ends the message; 250 here means the server has accepted it.
    connection.expect(".", 250);
    connection.write("QUIT\r\n");
}

// An empty SMTP host selects the outbox folder under the data directory.
std::unique_ptr<Mailer> makeMailer(const ServerSettings &settings)
{
    if (!settings.smtp.host.empty())
        return std::make_unique<SmtpMailer>(settings.smtp, settings.mailFrom, settings.mailQueueLimit);
    return std::make_unique<OutboxMailer>(settings.dataDir / "outbox", settings.mailFrom);
}

} // namespace vellora::server
