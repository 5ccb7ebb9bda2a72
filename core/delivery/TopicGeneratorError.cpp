/*
 * Each factory pairs a kind with a readable description, which goes to the Error base, and passes
 * on just the numbers that belong to that kind. The rest keep the zero defaults declared in the
 * header.
 */
#include "delivery/TopicGeneratorError.hpp"

#include <string>

namespace quillmark {

// The description is not part of equality: operator== compares the kind and the three numbers.
TopicGeneratorError::TopicGeneratorError(Kind kind, std::string description, std::int32_t status,
                                         std::int64_t expected, std::int64_t actual)
    : Error(std::move(description)), m_kind(kind), m_status(status), m_expected(expected), m_actual(actual) {}

TopicGeneratorError TopicGeneratorError::randomGenerationFailed(std::int32_t status) {
    return TopicGeneratorError(Kind::randomGenerationFailed,
                               "The system random generator failed with status " + std::to_string(status),
                               status);
}

TopicGeneratorError TopicGeneratorError::incorrectByteCount(std::int64_t expected, std::int64_t actual) {
    // The 0 fills the status, which comes before the two counts in the parameter list.
    return TopicGeneratorError(Kind::incorrectByteCount,
                               "Expected " + std::to_string(expected) + " random bytes, received " +
                                   std::to_string(actual),
                               0, expected, actual);
}

TopicGeneratorError TopicGeneratorError::invalidPrefix() {
    return TopicGeneratorError(Kind::invalidPrefix,
                               "The topic prefix is empty or holds a character not allowed");
}

TopicGeneratorError TopicGeneratorError::insufficientEntropy() {
    // The 16 is written out, so it must change together with TopicGenerator::minimumByteCount.
    return TopicGeneratorError(Kind::insufficientEntropy, "A topic needs at least 16 random bytes");
}

TopicGeneratorError TopicGeneratorError::topicTooLong() {
    // Likewise tied to TopicGenerator::maximumTopicBytes.
    return TopicGeneratorError(Kind::topicTooLong, "The topic would be longer than 64 bytes");
}

} // namespace quillmark
