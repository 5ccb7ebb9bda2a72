/*
 * Checks a topic request, draws bytes from the injected provider and appends them to the prefix,
 * two hexadecimal digits per byte. The default constructor supplies getrandom(2) as that provider;
 * the other accepts a replacement with the same contract. Each refusal is thrown as its own kind
 * of TopicGeneratorError.
 */
#include "delivery/TopicGenerator.hpp"

#include "delivery/NtfyTransportConfiguration.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/random.h>

namespace quillmark {

TopicGenerator::TopicGenerator() : TopicGenerator(&TopicGenerator::systemRandomBytes) {}

TopicGenerator::TopicGenerator(RandomBytesProvider randomBytesProvider)
    : m_randomBytesProvider(std::move(randomBytesProvider)) {}

std::string TopicGenerator::generate(std::string_view prefix, int byteCount) const {
    // Bytes outside ASCII are never allowed, so checking bytes checks every Unicode scalar.
    if (prefix.empty() || !std::all_of(prefix.begin(), prefix.end(), NtfyTransportConfiguration::isTopicCharacter)) {
        throw TopicGeneratorError::invalidPrefix();
    }
    // Negative counts are refused here too, so the cast to an unsigned size below cannot turn one
    // into a huge request.
    if (byteCount < minimumByteCount) {
        throw TopicGeneratorError::insufficientEntropy();
    }
    const auto count = static_cast<std::size_t>(byteCount);
    // A 3-byte prefix with 30 bytes gives 63 and passes; with 31 it gives 65 and is refused.
    if (prefix.size() + 2 * count > maximumTopicBytes) {
        throw TopicGeneratorError::topicTooLong();
    }
    const std::vector<std::uint8_t> bytes = m_randomBytesProvider(count);
    // A short answer would otherwise yield a shorter, more guessable topic.
    if (bytes.size() != count) {
        throw TopicGeneratorError::incorrectByteCount(byteCount, static_cast<std::int64_t>(bytes.size()));
    }
    constexpr char digits[] = "0123456789abcdef";
    std::string topic(prefix);
    topic.reserve(prefix.size() + 2 * count);
    for (const std::uint8_t byte : bytes) {
        // High half first: 0xa7 becomes "a7".
        topic.push_back(digits[byte >> 4]);
        topic.push_back(digits[byte & 0x0f]);
    }
    return topic;
}

std::vector<std::uint8_t> TopicGenerator::systemRandomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        // Large requests may come back in parts; a signal may interrupt one.
        const ssize_t received = ::getrandom(bytes.data() + filled, count - filled, 0);
        // The sign must be tested before the cast, which would turn -1 into a huge count.
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw TopicGeneratorError::randomGenerationFailed(errno);
        }
        filled += static_cast<std::size_t>(received);
    }
    return bytes;
}

} // namespace quillmark
