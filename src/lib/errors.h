#pragma once

#include <boost/json/value.hpp>
#include <exception>
#include <string>

namespace vdr {

// The server answered with a status outside 200–299.
class ApiError : public std::exception {
public:
    ApiError(int status, std::string message, boost::json::value body = nullptr)
        : m_status(status), m_message(std::move(message)), m_body(std::move(body)) {}

    int status() const { return m_status; }
    const std::string& message() const { return m_message; }
    const boost::json::value& body() const { return m_body; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    int m_status;
    std::string m_message;
    boost::json::value m_body;
};

// No answer was obtained from the server: connection or name failure, refusal by the HTTP scope,
// time-out or cancellation. Carries nothing else.
class OfflineError : public std::exception {
public:
    const char* what() const noexcept override { return "offline"; }
};

} // namespace vdr
