/*
 * Represents a refused request as an exception, so code at any depth can end the request by
 * throwing. The handler wrapper turns body() into the JSON answer. The static makers fix the
 * status and default text of common refusals, and fieldError builds one entry for the data of a
 * validation failure.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <exception>
#include <string>

namespace vellora::server {

// A refusal in the records API's error shape {"status","message","data"}.
class ApiError : public std::exception
{
public:
    ApiError(int status, std::string message, nlohmann::json data = nlohmann::json::object())
        : m_status(status)
        , m_message(std::move(message))
        , m_data(std::move(data))
    {}
    const char *what() const noexcept override { return m_message.c_str(); }
    int status() const { return m_status; }
    const std::string &message() const { return m_message; }
    // Without extra data the last member is {} and not null, since the constructor defaults to an
    // empty object.
    nlohmann::json body() const { return {{"status", m_status}, {"message", m_message}, {"data", m_data}}; }
    // Seconds for a "Retry-After" header; 0: none.
    int retryAfter() const { return m_retryAfter; }

    static ApiError badRequest(std::string message = "Something went wrong while processing your request.",
                               nlohmann::json data = nlohmann::json::object())
    {
        return ApiError(400, std::move(message), std::move(data));
    }
    static ApiError unauthorized() { return ApiError(401, "The request requires valid record authorization token."); }
    static ApiError notFound() { return ApiError(404, "The requested resource wasn't found."); }
    static ApiError tooManyRequests(int retryAfterSeconds, std::string message = "Too Many Requests.")
    {
        // The constructor takes no delay, so a 429 built directly keeps a retryAfter of 0.
        ApiError error(429, std::move(message));
        error.m_retryAfter = retryAfterSeconds;
        return error;
    }

private:
    int m_status;
    std::string m_message;
    nlohmann::json m_data;
    int m_retryAfter = 0;
};

// Callers put the result under the refused field's name inside data.
inline nlohmann::json fieldError(const std::string &code, const std::string &message)
{
    return {{"code", code}, {"message", message}};
}

} // namespace vellora::server
