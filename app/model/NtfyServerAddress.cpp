/*
 * Parses the text strictly as a URI and returns it only when each condition on scheme, host and
 * the parts that must be absent holds.
 */
#include "model/NtfyServerAddress.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <string>

namespace quillmark {

std::optional<boost::urls::url> acceptedNtfyServerAddress(std::string_view text) {
    const auto parsed = boost::urls::parse_uri(text);
    if (!parsed) {
        return std::nullopt;
    }
    const boost::urls::url_view& url = *parsed;
    std::string scheme(url.scheme());
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "https" || !url.has_authority() || url.encoded_host().empty() || url.has_userinfo() ||
        url.has_query() || url.has_fragment()) {
        return std::nullopt;
    }
    // The parsed view points into the caller's text, so it is copied into a URL that owns its
    // characters.
    return boost::urls::url(url);
}

} // namespace quillmark
