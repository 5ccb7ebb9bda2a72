#pragma once

#include "delivery/TopicGeneratorError.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// Makes secret ntfy topics: a fixed prefix followed by random bytes in lower-case hexadecimal.
class TopicGenerator {
public:
    // Takes a count and returns that many random bytes, or throws.
    using RandomBytesProvider = std::function<std::vector<std::uint8_t>(std::size_t count)>;

    // Draws from the system generator.
    TopicGenerator();
    explicit TopicGenerator(RandomBytesProvider randomBytesProvider);

    // Every check but the length of the drawn bytes comes before anything is drawn; the
    // provider's own errors pass through. "qm-" and 30 bytes give 63 characters.
    std::string generate(std::string_view prefix, int byteCount) const;

    // count bytes from getrandom(2); its errno as randomGenerationFailed when it fails.
    static std::vector<std::uint8_t> systemRandomBytes(std::size_t count);

    static constexpr int minimumByteCount = 16;
    static constexpr std::size_t maximumTopicBytes = 64;

private:
    RandomBytesProvider m_randomBytesProvider;
};

} // namespace quillmark
