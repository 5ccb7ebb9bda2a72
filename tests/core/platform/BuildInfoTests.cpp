/*
 * Checks that the app's own info dictionary carries an identifier, a version, a build number and a
 * site URL the update check can use, and that a lookup yields text just for text values.
 */
#include "platform/BuildInfo.hpp"
#include "updates/BuildNumber.hpp"
#include "updates/QuillmarkProductConfiguration.hpp"
#include "updates/SemanticVersion.hpp"

#include <BuildConfiguration.hpp>
#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(BuildInfo, mainDictionaryHoldsWhatTheUpdateCheckReads) {
    const InfoDictionary& info = mainBundleInfoDictionary();
    EXPECT_EQ(infoDictionaryText(info, InfoDictionaryKey::bundleIdentifier), "app.quillmark");
    // The running version and build must pass the check's own preconditions.
    const auto version = infoDictionaryText(info, InfoDictionaryKey::shortVersionString);
    // Stops the test on a missing version, since the next line dereferences the optional.
    ASSERT_TRUE(version.has_value());
    EXPECT_TRUE(SemanticVersion::parse(*version).has_value()) << *version;
    const auto build = infoDictionaryText(info, InfoDictionaryKey::bundleVersion);
    ASSERT_TRUE(build.has_value());
    EXPECT_TRUE(parseBuildNumber(*build).has_value()) << *build;
    EXPECT_EQ(infoDictionaryText(info, QuillmarkProductConfigurationKey::siteURL), QUILLMARK_SITE_URL);
}

TEST(BuildInfo, textIsReadOnlyFromTextValues) {
    const InfoDictionary info = {
        {"text", "value"}, {"empty", ""},  {"number", std::int64_t{42}},
        {"fraction", 1.5}, {"flag", true}, {"date", Date{}},
    };
    EXPECT_EQ(infoDictionaryText(info, "text"), "value");
    EXPECT_EQ(infoDictionaryText(info, "empty"), "");
    // Numbers, flags and dates are not turned into text: 42 gives no value rather than "42", the
    // same as a missing key, while the empty string above still counts as a value.
    for (const char* key : {"number", "fraction", "flag", "date", "missing"}) {
        EXPECT_EQ(infoDictionaryText(info, key), std::nullopt) << key;
    }
}

} // namespace
} // namespace quillmark
