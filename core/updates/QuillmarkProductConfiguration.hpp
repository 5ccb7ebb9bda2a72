#pragma once

#include "platform/BuildInfo.hpp"

#include <boost/url/url.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// Names of the information-dictionary keys the product configuration reads.
struct QuillmarkProductConfigurationKey {
    QuillmarkProductConfigurationKey() = delete;

    static constexpr std::string_view siteURL = "QuillmarkSiteURL";
};

// The build-time product settings: the address of the product site, under which the update
// descriptor, the disk images and the site's pages live. Without a valid one the update check and
// the site links are off.
struct QuillmarkProductConfiguration {
    static constexpr std::string_view invalidSiteURLFailure = "The product site URL is missing or invalid.";

    // Present only for text that, trimmed, is an https address with a real host name (not a
    // reserved or numeric one), without user, query or fragment; a port and a path stay.
    std::optional<boost::urls::url> siteURL;
    // One fixed English sentence per missing or invalid setting.
    std::vector<std::string> validationFailures;

    // Never fails: every problem becomes an absent site URL and its failure text.
    explicit QuillmarkProductConfiguration(const InfoDictionary& infoDictionary);

    // The site URL followed by ".well-known/quillmark-update.json".
    std::optional<boost::urls::url> updateDescriptorURL() const;
    // The site URL with one path component appended, as the links to the site's pages use it.
    std::optional<boost::urls::url> siteURLAppendingPathComponent(std::string_view component) const;

    // URLs compare by their text.
    friend bool operator==(const QuillmarkProductConfiguration& a, const QuillmarkProductConfiguration& b);
};

} // namespace quillmark
