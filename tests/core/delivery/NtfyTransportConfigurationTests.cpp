/*
 * Checks which topics a configuration accepts, and that equality and hashing suit its use as a set
 * key.
 */
#include "delivery/NtfyTransportConfiguration.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace quillmark {
namespace {

TEST(NtfyTransportConfiguration, topicCheck) {
    const std::string allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    struct Case {
        std::string topic;
        bool valid;
    };
    // The allowed alphabet has exactly 64 characters, so the first case tries each of them and the
    // length limit at once; 65 is one too many. Letters beyond ASCII are refused even when they
    // look alike.
    const Case cases[] = {
        {allowed.substr(0, 64), true},
        {std::string(64, 'a'), true},
        {"a", true},
        {"-_-", true},
        {std::string(65, 'a'), false},
        {"", false},
        {"with space", false},
        {"k\u00e4se", false},
        {"dot.ted", false},
        {"slash/ed", false},
        {"\u0430bc", false},  // Cyrillic a
        {std::string("nul\0l", 5), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NtfyTransportConfiguration::isValidTopic(c.topic), c.valid) << c.topic;
    }
}

TEST(NtfyTransportConfiguration, equalityAndHashCoverEveryField) {
    const NtfyTransportConfiguration base{boost::urls::url("https://ntfy.sh"), "topic",
                                          NtfyAuthentication::bearer("token"), 15.0, 3, {"computer"}};
    // Each variant differs from the base in one field, so an equality that skipped a field would
    // fail for that variant.
    std::vector<NtfyTransportConfiguration> variants(6, base);
    variants[0].serverURL = boost::urls::url("https://ntfy.example");
    variants[1].topic = "other";
    // Reuses the text "token" as the user name, so the kind of authentication has to count too.
    variants[2].authentication = NtfyAuthentication::basic("token", "");
    variants[3].timeout = 10.0;
    variants[4].priority = 4;
    variants[5].tags = {"computer", "extra"};

    std::unordered_set<NtfyTransportConfiguration> set{base};
    // Finding a copy needs equal hashes for equal values.
    EXPECT_EQ(set.count(NtfyTransportConfiguration(base)), 1u);
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        set.insert(variant);
    }
    // The base and six variants make 7; two variants that compared equal would leave fewer.
    EXPECT_EQ(set.size(), 7u);

    auto noAuthentication = base;
    noAuthentication.authentication.reset();
    EXPECT_NE(noAuthentication, base);
    EXPECT_NE(NtfyAuthentication::bearer("a"), NtfyAuthentication::basic("a", ""));
}

} // namespace
} // namespace quillmark
