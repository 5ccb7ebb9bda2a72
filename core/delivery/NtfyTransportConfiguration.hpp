#pragma once

#include "delivery/NtfyAuthentication.hpp"
#include "platform/Hashing.hpp"

#include <boost/url/url.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// Where and how one transport publishes. The fields are in the order of the memberwise form:
// NtfyTransportConfiguration{serverURL, topic, authentication, timeout, priority, tags}.
struct NtfyTransportConfiguration {
    boost::urls::url serverURL;
    std::string topic;
    std::optional<NtfyAuthentication> authentication;
    double timeout = 0;  // seconds
    int priority = 0;
    std::vector<std::string> tags;

    // A topic is 1 to 64 bytes of ASCII letters, digits, "_" and "-".
    static bool isValidTopic(std::string_view topic);
    // Whether the byte is one of those characters. Every byte of a multi-byte character fails.
    static bool isTopicCharacter(char c);

    friend bool operator==(const NtfyTransportConfiguration&, const NtfyTransportConfiguration&) = default;
};

} // namespace quillmark

template <> struct std::hash<quillmark::NtfyTransportConfiguration> {
    std::size_t operator()(const quillmark::NtfyTransportConfiguration& configuration) const noexcept {
        std::size_t tags = 0;
        for (const auto& tag : configuration.tags) {
            boost::hash_combine(tags, std::hash<std::string>{}(tag));
        }
        return quillmark::hashFields(configuration.serverURL, configuration.topic, configuration.authentication,
                                     configuration.timeout, configuration.priority, tags);
    }
};
