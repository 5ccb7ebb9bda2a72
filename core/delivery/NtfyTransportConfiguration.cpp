#include "delivery/NtfyTransportConfiguration.hpp"

namespace quillmark {

bool NtfyTransportConfiguration::isValidTopic(std::string_view topic) {
    constexpr std::size_t maximumBytes = 64;
    if (topic.empty() || topic.size() > maximumBytes) {
        return false;
    }
    // Any byte outside this ASCII set, including every byte of a multi-byte character, fails.
    for (const char c : topic) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

} // namespace quillmark
