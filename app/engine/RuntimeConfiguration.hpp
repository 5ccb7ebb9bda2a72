#pragma once

#include "engine/PrivacyMode.hpp"
#include "delivery/NtfyAuthentication.hpp"

#include <boost/url/url.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmark {

// What the model hands the engine when it starts it.
struct RuntimeConfiguration {
    // The ntfy server; its host, lower-cased, decides whether the public-service rules apply.
    boost::urls::url endpoint;
    std::string topic;
    // Nothing: no authentication.
    std::optional<NtfyAuthentication> authentication;
    // The grant of the Notification Center folder.
    std::vector<std::uint8_t> bookmarkData;
    PrivacyMode privacyMode = PrivacyMode::full;
    // Trimmed app identifiers whose notifications are dropped (exact, case-sensitive).
    std::set<std::string> blockedAppIdentifiers;

    friend bool operator==(const RuntimeConfiguration&, const RuntimeConfiguration&) = default;
};

} // namespace quillmark
