#pragma once

#include "platform/http/HttpHeaderFields.hpp"

#include <boost/url/url.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmark {

struct HttpRequest {
    std::string method = "GET";
    boost::urls::url url;
    HttpHeaderFields headers;
    std::vector<std::uint8_t> body;
    // Bounds the whole exchange, from connecting to the last body byte. Zero, negative or not a
    // number: no bound.
    std::chrono::duration<double> timeout{60.0};

    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

} // namespace quillmark
