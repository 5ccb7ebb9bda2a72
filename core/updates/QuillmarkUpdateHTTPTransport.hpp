#pragma once

#include "platform/http/HttpRequest.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>
#include <cstdint>
#include <vector>

namespace quillmark {

// What the update check needs of an answer: its body, its status and the URL it came from.
struct QuillmarkUpdateHTTPResponse {
    std::vector<std::uint8_t> data;
    int statusCode = 0;
    boost::urls::url finalURL;

    // The URL compares by its text.
    friend bool operator==(const QuillmarkUpdateHTTPResponse& a, const QuillmarkUpdateHTTPResponse& b) {
        return a.data == b.data && a.statusCode == b.statusCode && a.finalURL.buffer() == b.finalURL.buffer();
    }
};

// Fetches the update descriptor. It may throw anything; the checker sorts what it throws.
class QuillmarkUpdateHTTPTransport {
public:
    virtual ~QuillmarkUpdateHTTPTransport() = default;

    virtual boost::asio::awaitable<QuillmarkUpdateHTTPResponse> data(HttpRequest request) = 0;
};

} // namespace quillmark
