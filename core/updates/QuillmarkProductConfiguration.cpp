/*
 * Turns the site address in the information dictionary into either a usable URL or a recorded
 * failure, and derives further addresses from it. The text is trimmed, parsed, tested against the
 * shared site rules and then against the host rules here; a refusal at any step leaves the site
 * URL absent. The address methods test only for that absence before they hand over to the URL
 * helpers.
 */
#include "updates/QuillmarkProductConfiguration.hpp"

#include "platform/URLPathComponents.hpp"
#include "text/AsciiCase.hpp"
#include "text/UnicodeText.hpp"
#include "updates/QuillmarkUpdateRules.hpp"

#include <algorithm>
#include <array>
#include <boost/url/parse.hpp>

namespace quillmark {

namespace {

// Expects a lowercased host, because the comparisons are case-sensitive. A name without a dot,
// such as "intranet", is refused at once, while "shop.test" falls to its suffix. The suffixes keep
// their leading dot, so "my.contest" is not taken for a ".test" name.
bool isReservedHost(const std::string& host) {
    static constexpr std::array<std::string_view, 5> reservedSuffixes = {".localhost", ".local", ".example",
                                                                         ".invalid", ".test"};
    if (host.find('.') == std::string::npos || host == "localhost") {
        return true;
    }
    return std::any_of(reservedSuffixes.begin(), reservedSuffixes.end(),
                       [&](std::string_view suffix) { return host.ends_with(suffix); });
}

bool isNumericHost(const std::string& host) {
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ':'; });
}

std::optional<boost::urls::url> validatedSiteURL(const InfoDictionary& infoDictionary) {
    const auto text = infoDictionaryText(infoDictionary, QuillmarkProductConfigurationKey::siteURL);
    if (!text) {
        return std::nullopt;
    }
    const std::string trimmed = trimmingWhitespaceAndNewlines(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    const auto parsed = boost::urls::parse_uri_reference(trimmed);
    if (!parsed || !isValidSiteURL(*parsed)) {
        return std::nullopt;
    }
    const std::string host = asciiLowercased(parsed->host_address());
    if (isReservedHost(host) || isNumericHost(host)) {
        return std::nullopt;
    }
    return boost::urls::url(*parsed);
}

} // namespace

QuillmarkProductConfiguration::QuillmarkProductConfiguration(const InfoDictionary& infoDictionary)
    : siteURL(validatedSiteURL(infoDictionary)) {
    if (!siteURL) {
        validationFailures.emplace_back(invalidSiteURLFailure);
    }
}

std::optional<boost::urls::url> QuillmarkProductConfiguration::updateDescriptorURL() const {
    if (!siteURL) {
        return std::nullopt;
    }
    // The qualification picks the free function; the bare name would find this member, which takes
    // no argument.
    return quillmark::updateDescriptorURL(*siteURL);
}

std::optional<boost::urls::url>
QuillmarkProductConfiguration::siteURLAppendingPathComponent(std::string_view component) const {
    if (!siteURL) {
        return std::nullopt;
    }
    return appendingPathComponent(*siteURL, component);
}

bool operator==(const QuillmarkProductConfiguration& a, const QuillmarkProductConfiguration& b) {
    // The views point into the two configurations, so nothing is copied. Two absent URLs are
    // equal, and an absent one differs from a present one.
    const auto text = [](const std::optional<boost::urls::url>& url) {
        return url ? std::optional<std::string_view>(url->buffer()) : std::nullopt;
    };
    return text(a.siteURL) == text(b.siteURL) && a.validationFailures == b.validationFailures;
}

} // namespace quillmark
