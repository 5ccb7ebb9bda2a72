/*
 * Checks that TopicGenerator turns a prefix and a number of random bytes into a topic, and that it
 * refuses bad requests before drawing a byte. Most tests replace the random source with
 * ScriptedRandom, which returns chosen bytes and counts how often it is asked; errorOf turns an
 * expected exception into a value to compare. Successful topics also go through
 * NtfyTransportConfiguration::isValidTopic, so the generator and the transport have to agree on
 * what a topic may look like. The real random source is used where the default generator or
 * systemRandomBytes is the subject.
 */
#include "delivery/NtfyTransportConfiguration.hpp"
#include "delivery/TopicGenerator.hpp"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <stdexcept>

namespace quillmark {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Hands out the given bytes (or the requested number of a pattern) and counts the requests.
struct ScriptedRandom {
    int requests = 0;
    std::optional<Bytes> answer;

    // The returned generator's callback keeps a pointer to this object, so the object has to
    // outlive the generator. It reads answer at call time, which lets a test change the answer
    // between calls.
    TopicGenerator generator() {
        return TopicGenerator([this](std::size_t count) {
            ++requests;
            if (answer) {
                return *answer;
            }
            Bytes bytes(count);
            for (std::size_t i = 0; i < count; ++i) {
                // Gives 0x00, 0x11, 0x22 and so on up to 0xff, then starts again at 0x00.
                bytes[i] = static_cast<std::uint8_t>(0x11 * (i % 16));
            }
            return bytes;
        });
    }
};

// Catches TopicGeneratorError alone; another exception type escapes and fails the test. The value
// returned at the end only satisfies the signature, since the test has already been marked as
// failed.
TopicGeneratorError errorOf(const TopicGenerator& generator, std::string_view prefix, int byteCount) {
    try {
        generator.generate(prefix, byteCount);
    } catch (const TopicGeneratorError& error) {
        return error;
    }
    ADD_FAILURE() << "no TopicGeneratorError for \"" << prefix << "\" and " << byteCount;
    return TopicGeneratorError::invalidPrefix();
}

TEST(TopicGenerator, theApplicationsTopicIsPrefixAndSixtyHexDigitsThatPassTheTopicCheck) {
    const TopicGenerator generator;
    const std::string topic = generator.generate("qm-", 30);
    // 3 characters of prefix and 2 digits for each of 30 bytes: 3 + 60 = 63.
    EXPECT_EQ(topic.size(), 63u);
    EXPECT_EQ(topic.substr(0, 3), "qm-");
    EXPECT_TRUE(std::all_of(topic.begin() + 3, topic.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << topic;
    EXPECT_TRUE(NtfyTransportConfiguration::isValidTopic(topic)) << topic;
    // Two draws of 240 random bits are practically never equal, so a repeat means that the source
    // is stuck.
    EXPECT_NE(generator.generate("qm-", 30), topic);
}

TEST(TopicGenerator, writesEachByteAsTwoLowerCaseDigitsInOrder) {
    ScriptedRandom random;
    // Zero bytes show whether leading zeros are kept: each has to become "00", not "0".
    random.answer = Bytes(30, 0);
    EXPECT_EQ(random.generator().generate("qm-", 30), "qm-" + std::string(60, '0'));

    random.answer =
        Bytes{0x00, 0x0f, 0xa5, 0xff, 0x10, 0x9c, 0x01, 0xde, 0xad, 0xbe, 0xef, 0x7f, 0x80, 0x42, 0x00, 0xff};
    EXPECT_EQ(random.generator().generate("Q_", 16), "Q_000fa5ff109c01deadbeef7f804200ff");
}

// 32 + 2 * 16 and 2 + 2 * 31 both give 64, the longest topic allowed, and 16 is the smallest
// accepted byte count. The one-character prefixes show that a single letter or hyphen is enough.
TEST(TopicGenerator, theLimitsThatStillSucceed) {
    ScriptedRandom random;
    const TopicGenerator generator = random.generator();
    const std::pair<std::string, int> cases[] = {
        {std::string(32, 'p'), 16},
        {"ab", 31},
        {"x", 16},
        {"-", 20},
    };
    for (const auto& [prefix, byteCount] : cases) {
        const std::string topic = generator.generate(prefix, byteCount);
        EXPECT_EQ(topic.size(), prefix.size() + 2 * static_cast<std::size_t>(byteCount));
        EXPECT_LE(topic.size(), 64u);
        EXPECT_TRUE(NtfyTransportConfiguration::isValidTopic(topic)) << topic;
    }
}

// With "qm-" and 31 bytes the topic would have 3 + 62 = 65 characters, one too many, as it would
// with 33 + 32. The sixty-character prefix with 15 bytes breaks both the entropy and the length
// rule, so its expected error fixes their order.
TEST(TopicGenerator, everyCheckFailsInOrderBeforeAnyByteIsDrawn) {
    struct Case {
        std::string prefix;
        int byteCount;
        TopicGeneratorError expected;
    };
    const Case cases[] = {
        {"qm-", 15, TopicGeneratorError::insufficientEntropy()},
        {"qm-", 0, TopicGeneratorError::insufficientEntropy()},
        {"qm-", -30, TopicGeneratorError::insufficientEntropy()},
        {"qm-", 31, TopicGeneratorError::topicTooLong()},
        {std::string(33, 'p'), 16, TopicGeneratorError::topicTooLong()},
        {"", 30, TopicGeneratorError::invalidPrefix()},
        {"qm.", 30, TopicGeneratorError::invalidPrefix()},
        {"q m", 30, TopicGeneratorError::invalidPrefix()},
        {"q\xc3\xa9", 30, TopicGeneratorError::invalidPrefix()},
        {"qm/", 30, TopicGeneratorError::invalidPrefix()},
        // The prefix is checked first, then the entropy, then the length.
        {"qm.", 15, TopicGeneratorError::invalidPrefix()},
        {std::string(60, 'p'), 15, TopicGeneratorError::insufficientEntropy()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + " " + std::to_string(c.byteCount));
        ScriptedRandom random;
        EXPECT_EQ(errorOf(random.generator(), c.prefix, c.byteCount), c.expected);
        // A rejected request must not touch the random source at all.
        EXPECT_EQ(random.requests, 0);
    }
}

TEST(TopicGenerator, aProviderThatReturnsAnotherCountFails) {
    ScriptedRandom random;
    random.answer = Bytes(29, 0xab);
    EXPECT_EQ(errorOf(random.generator(), "qm-", 30), TopicGeneratorError::incorrectByteCount(30, 29));
    // One request and no retry: a wrong count is reported at once. The second half shows that
    // extra bytes are refused too, not cut off.
    EXPECT_EQ(random.requests, 1);

    random.answer = Bytes(31, 0xab);
    const TopicGeneratorError tooMany = errorOf(random.generator(), "qm-", 30);
    EXPECT_EQ(tooMany.kind(), TopicGeneratorError::Kind::incorrectByteCount);
    EXPECT_EQ(tooMany.expected(), 30);
    EXPECT_EQ(tooMany.actual(), 31);
}

// Neither a foreign exception type nor the generator's own error may be wrapped or replaced on its
// way to the caller.
TEST(TopicGenerator, theProvidersOwnErrorPassesThrough) {
    const TopicGenerator failing([](std::size_t) -> Bytes { throw std::runtime_error("no entropy today"); });
    EXPECT_THROW(failing.generate("qm-", 30), std::runtime_error);

    const TopicGenerator systemFailure(
        [](std::size_t) -> Bytes { throw TopicGeneratorError::randomGenerationFailed(EIO); });
    EXPECT_EQ(errorOf(systemFailure, "qm-", 30), TopicGeneratorError::randomGenerationFailed(EIO));
}

TEST(TopicGenerator, systemRandomBytesGivesTheCountAskedFor) {
    EXPECT_TRUE(TopicGenerator::systemRandomBytes(0).empty());
    // More than one getrandom call may return at once.
    const Bytes many = TopicGenerator::systemRandomBytes(100'000);
    EXPECT_EQ(many.size(), 100'000u);
    // About one byte in 256 is zero by chance, roughly 390 of 100,000, so some 99,600 are expected
    // to be non-zero. The limit of 99,000 leaves ample room for chance, yet a block of more than
    // 1,000 bytes left unfilled would fail.
    EXPECT_GT(std::count_if(many.begin(), many.end(), [](std::uint8_t byte) { return byte != 0; }), 99'000);
}

TEST(TopicGeneratorError, equalityComparesKindAndPayload) {
    EXPECT_EQ(TopicGeneratorError::incorrectByteCount(30, 29),
              TopicGeneratorError::incorrectByteCount(30, 29));
    EXPECT_NE(TopicGeneratorError::incorrectByteCount(30, 29),
              TopicGeneratorError::incorrectByteCount(30, 28));
    // The kind is the same on both sides, so only the status code can make them differ.
    EXPECT_NE(TopicGeneratorError::randomGenerationFailed(4), TopicGeneratorError::randomGenerationFailed(5));
    EXPECT_NE(TopicGeneratorError::invalidPrefix(), TopicGeneratorError::topicTooLong());
    EXPECT_EQ(TopicGeneratorError::randomGenerationFailed(38).status(), 38);
}

} // namespace
} // namespace quillmark
