/*
 * Pins the two settings enumerations to their stored names, picker titles and list order. A table
 * row is compared with the entry at the same index of the all-values array, then taken through the
 * name, title and JSON conversions. An unknown name gives an empty optional from the direct lookup
 * and a DecodingError from JSON, so both ways of reading must agree on which names exist.
 */
#include "engine/AuthenticationMode.hpp"
#include "engine/PrivacyMode.hpp"
#include "platform/DecodingError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmark {
namespace {

using nlohmann::json;

TEST(PrivacyMode, casesRawValuesTitlesAndDetailsInPickerOrder) {
    struct Case {
        PrivacyMode mode;
        std::string raw;
        std::string title;
        std::string detail;
        const RedactionPolicy& preset;
    };
    const Case cases[] = {
        {PrivacyMode::full, "full", "Full notification", "App name, title, subtitle, and body",
         RedactionPolicy::full()},
        {PrivacyMode::titleOnly, "titleOnly", "Title only", "App name and title; message text is removed",
         RedactionPolicy::titleOnly()},
        {PrivacyMode::generic, "generic", "Generic alert", "App name plus “New notification” only",
         RedactionPolicy::generic()},
    };
    // ASSERT ends the test on a count mismatch, because the loop below indexes the array by the
    // table's size and could run past its end.
    ASSERT_EQ(allPrivacyModes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allPrivacyModes[i], c.mode);
        EXPECT_EQ(rawValue(c.mode), c.raw);
        EXPECT_EQ(privacyModeFromRawValue(c.raw), c.mode);
        EXPECT_EQ(title(c.mode), c.title);
        EXPECT_EQ(detailText(c.mode), c.detail);
        // Addresses are compared: the mode must hand out the shared preset itself, and an equal
        // copy would fail. The row holds a reference for this reason.
        EXPECT_EQ(&redactionPolicy(c.mode), &c.preset);
        EXPECT_EQ(json(c.mode), json(c.raw));
        EXPECT_EQ(json(c.raw).get<PrivacyMode>(), c.mode);
    }
    // Matching is exact, so "Full" is refused although it differs from "full" in case alone.
    for (const char* unknown : {"", "Full", "title-only", "everything"}) {
        EXPECT_EQ(privacyModeFromRawValue(unknown), std::nullopt) << unknown;
        EXPECT_THROW(json(unknown).get<PrivacyMode>(), DecodingError) << unknown;
    }
    // A JSON value of the wrong type must give the same DecodingError as an unknown name, not the
    // JSON library's own type error.
    EXPECT_THROW(json(1).get<PrivacyMode>(), DecodingError);
}

TEST(AuthenticationMode, casesRawValuesAndTitlesInPickerOrder) {
    struct Case {
        AuthenticationMode mode;
        std::string raw;
        std::string title;
    };
    const Case cases[] = {
        {AuthenticationMode::none, "none", "None"},
        {AuthenticationMode::bearer, "bearer", "Access token"},
        {AuthenticationMode::basic, "basic", "Username & password"},
    };
    ASSERT_EQ(allAuthenticationModes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allAuthenticationModes[i], c.mode);
        EXPECT_EQ(rawValue(c.mode), c.raw);
        EXPECT_EQ(authenticationModeFromRawValue(c.raw), c.mode);
        EXPECT_EQ(title(c.mode), c.title);
        EXPECT_EQ(json(c.raw).get<AuthenticationMode>(), c.mode);
    }
    // "None" is the title of the first mode, not its raw value "none"; titles are not accepted as
    // input.
    for (const char* unknown : {"", "None", "token", "digest"}) {
        EXPECT_EQ(authenticationModeFromRawValue(unknown), std::nullopt) << unknown;
        EXPECT_THROW(json(unknown).get<AuthenticationMode>(), DecodingError) << unknown;
    }
}

} // namespace
} // namespace quillmark
