#pragma once

#include <boost/url/url.hpp>

#include <optional>
#include <string_view>

namespace quillmark {

// The server address as the model accepts it: a URL with a host whose scheme is "https" in any
// case, without a user, a password, a query or a fragment. Anything else is nothing.
std::optional<boost::urls::url> acceptedNtfyServerAddress(std::string_view text);

} // namespace quillmark
