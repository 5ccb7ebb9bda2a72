/*
 * Checks topic names byte by byte against fixed ASCII ranges, so the result does not depend on the
 * locale.
 */
#include "delivery/NtfyTransportConfiguration.hpp"

#include <algorithm>

namespace quillmark {

bool NtfyTransportConfiguration::isValidTopic(std::string_view topic) {
    constexpr std::size_t maximumBytes = 64;
    // The size counts bytes: 64 pass, 65 fail.
    if (topic.empty() || topic.size() > maximumBytes) {
        return false;
    }
    return std::all_of(topic.begin(), topic.end(), isTopicCharacter);
}

bool NtfyTransportConfiguration::isTopicCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace quillmark
