#pragma once

#include "platform/Error.hpp"

#include <string>

namespace quillmark {

// A request failed below HTTP: no connection, a time-out, a TLS failure, a connection lost
// before a complete answer. Carries libcurl's result code (CURLE_*).
class NetworkError : public Error {
public:
    NetworkError(int curlCode, std::string description)
        : Error(std::move(description)), m_curlCode(curlCode) {}

    int curlCode() const { return m_curlCode; }

    bool operator==(const NetworkError& other) const { return m_curlCode == other.m_curlCode; }

private:
    int m_curlCode;
};

} // namespace quillmark
