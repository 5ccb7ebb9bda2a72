#pragma once

#include "platform/Error.hpp"

#include <cstdint>

namespace quillmark {

// Why no topic could be generated.
class TopicGeneratorError : public Error {
public:
    enum class Kind {
        randomGenerationFailed,
        incorrectByteCount,
        invalidPrefix,
        insufficientEntropy,
        topicTooLong
    };

    // The system generator failed; status is its errno.
    static TopicGeneratorError randomGenerationFailed(std::int32_t status);
    // The random source returned another number of bytes than asked for.
    static TopicGeneratorError incorrectByteCount(std::int64_t expected, std::int64_t actual);
    static TopicGeneratorError invalidPrefix();
    static TopicGeneratorError insufficientEntropy();
    static TopicGeneratorError topicTooLong();

    Kind kind() const { return m_kind; }
    std::int32_t status() const { return m_status; }
    std::int64_t expected() const { return m_expected; }
    std::int64_t actual() const { return m_actual; }

    bool operator==(const TopicGeneratorError& other) const {
        return m_kind == other.m_kind && m_status == other.m_status && m_expected == other.m_expected &&
               m_actual == other.m_actual;
    }

private:
    TopicGeneratorError(Kind kind, std::string description, std::int32_t status = 0,
                        std::int64_t expected = 0, std::int64_t actual = 0);

    Kind m_kind;
    std::int32_t m_status;
    std::int64_t m_expected;
    std::int64_t m_actual;
};

} // namespace quillmark
