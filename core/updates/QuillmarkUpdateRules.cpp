/*
 * Decides whether addresses and file names offered for an update fit the configured site.
 * isValidSiteURL is the common base: isSameSite adds a comparison of all normalized components,
 * and isSameOriginDownload compares only scheme, host and port. Both give false when a port cannot
 * be read as a number.
 */
#include "updates/QuillmarkUpdateRules.hpp"

#include "platform/URLPathComponents.hpp"
#include "text/AsciiCase.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace quillmark {

namespace {

bool hasHost(const boost::urls::url_view_base& url) {
    return url.has_authority() && !url.encoded_host().empty();
}

bool isHTTPS(const boost::urls::url_view_base& url) {
    return url.has_scheme() && equalsIgnoringAsciiCase(url.scheme(), "https");
}

// The explicit port as a number: nothing for none (an empty port is none), or a failure for digits
// that do not fit.
std::optional<std::optional<std::uint64_t>> explicitPort(const boost::urls::url_view_base& url) {
    // The outer optional reports failure, the inner one absence: ":8443" gives 8443, ":" gives an
    // empty inner value, and ":18446744073709551616" exceeds 64 bits and gives an empty outer one.
    if (!url.has_port() || url.port().empty()) {
        return std::optional<std::uint64_t>();
    }
    const std::string_view text = url.port();
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return std::optional<std::uint64_t>(value);
}

struct NormalizedComponents {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::uint64_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    friend bool operator==(const NormalizedComponents&, const NormalizedComponents&) = default;
};

std::optional<NormalizedComponents> normalizedComponents(const boost::urls::url_view_base& url) {
    const auto port = explicitPort(url);
    if (!port) {
        return std::nullopt;
    }
    NormalizedComponents components;
    components.scheme = asciiLowercased(url.scheme());
    if (url.has_userinfo()) {
        components.user = url.user();
    }
    if (url.has_password()) {
        components.password = url.password();
    }
    if (url.has_authority()) {
        // Lowercasing follows decoding, so a percent-encoded capital letter in the host matches
        // its plain lower-case form.
        components.host = asciiLowercased(url.host_address());
    }
    // A missing port also differs from 443 and is copied as missing, so "host:443" and "host" end
    // up equal while "host:8443" keeps its port.
    if (*port != 443u) {
        components.port = *port;
    }
    components.path = url.path();
    // Only the bare "/" is dropped; "/a/" and "/a" remain different paths.
    if (components.path == "/") {
        components.path.clear();
    }
    // The optional keeps an empty query apart from none, and likewise for the fragment.
    if (url.has_query()) {
        components.query = url.query();
    }
    if (url.has_fragment()) {
        components.fragment = url.fragment();
    }
    return components;
}

// scheme://host:port, with 443 for https without a port and -1 otherwise.
std::optional<std::string> origin(const boost::urls::url_view_base& url) {
    if (!url.has_scheme() || !hasHost(url)) {
        return std::nullopt;
    }
    const auto port = explicitPort(url);
    if (!port) {
        return std::nullopt;
    }
    const std::string scheme = asciiLowercased(url.scheme());
    // The text "-1" matches no explicit port, so http without a port differs from http with port
    // 80.
    const std::string portText = port->has_value()   ? std::to_string(**port)
                                 : scheme == "https" ? "443"
                                                     : "-1";
    return scheme + "://" + asciiLowercased(url.host_address()) + ":" + portText;
}

} // namespace

boost::urls::url updateDescriptorURL(const boost::urls::url_view_base& site) {
    return appendingPathComponent(site, updateDescriptorPath);
}

bool isValidSiteURL(const boost::urls::url_view_base& url) {
    return isHTTPS(url) && hasHost(url) && !url.has_userinfo() && !url.has_query() && !url.has_fragment();
}

bool isSameSite(const boost::urls::url_view_base& candidate, const boost::urls::url_view_base& site) {
    // Only the candidate is tested. Since every component must then match, a site with user, query
    // or fragment can never be equal to it.
    if (!isValidSiteURL(candidate)) {
        return false;
    }
    const auto a = normalizedComponents(candidate);
    const auto b = normalizedComponents(site);
    return a && b && *a == *b;
}

bool isSameOriginDownload(const boost::urls::url_view_base& download,
                          const boost::urls::url_view_base& site) {
    // isValidSiteURL does not ask for a path, so it is required here. Where the path leads is not
    // compared with the site's path.
    if (!isValidSiteURL(download) || download.encoded_path().empty()) {
        return false;
    }
    const auto downloadOrigin = origin(download);
    const auto siteOrigin = origin(site);
    return downloadOrigin && siteOrigin && *downloadOrigin == *siteOrigin;
}

bool isValidArtifactFilename(std::string_view filename) {
    // The suffix test minds letter case, so "App.DMG" is refused. The allowed characters contain
    // no slash, so an accepted name stays a single path component when the downloader joins it to
    // its folder.
    if (filename.empty() || filename == "." || filename == ".." || !filename.ends_with(".dmg")) {
        return false;
    }
    return std::all_of(filename.begin(), filename.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

} // namespace quillmark
