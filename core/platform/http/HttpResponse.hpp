#pragma once

#include "platform/http/HttpHeaderFields.hpp"

#include <boost/url/url.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// The final response to a request: redirects are never followed, so a 3xx is final too and the
// URL is the one requested.
struct HttpResponse {
    int statusCode = 0;
    HttpHeaderFields headers;
    boost::urls::url url;
    // The collected body (HttpSession::data); empty when the body went to a sink.
    std::vector<std::uint8_t> body;
    // Body bytes kept: collected, or handed to the sink.
    std::uint64_t bodyBytes = 0;
    // The body was longer than the caller's limit (announced or received); the transfer stopped
    // before the chunk that would have passed it, and that chunk was not kept.
    bool bodyExceededLimit = false;

    std::optional<std::string> headerValue(std::string_view name) const {
        return quillmark::headerValue(headers, name);
    }

    friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

} // namespace quillmark
