/*
 * Checks the rules that decide which addresses and filenames an update may use, with tables of
 * inputs and expected answers. The rules run on parsed URLs or plain names, so no network or disk
 * is involved. One helper parses the text leniently, which lets malformed sites reach the rule
 * under test and not stop at the parser.
 */
#include "updates/QuillmarkUpdateRules.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <gtest/gtest.h>
#include <string>

namespace quillmark {
namespace {

boost::urls::url url(std::string_view text) {
    const auto parsed = boost::urls::parse_uri_reference(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? boost::urls::url(*parsed) : boost::urls::url();
}

TEST(QuillmarkUpdateRules, siteTest) {
    struct Case {
        std::string site;
        bool valid;
    };
    // Reserved host names are the product configuration's business, not this test's.
    const Case cases[] = {
        {"https://quillmark.app", true},    {"HTTPS://localhost:8443/x", true},
        {"http://quillmark.app", false},    {"quillmark.app", false},
        {"https:quillmark.app", false},     {"https://", false},
        {"https://u@quillmark.app", false}, {"https://:p@quillmark.app", false},
        {"https://quillmark.app?", false},  {"https://quillmark.app#", false},
    };
    // A port and a path are allowed and the scheme ignores case. A bare ? or # is refused although
    // nothing follows it: an empty query or fragment still counts as present, so testing for empty
    // text would not be enough.
    for (const Case& c : cases) {
        EXPECT_EQ(isValidSiteURL(url(c.site)), c.valid) << c.site;
    }
    // The descriptor's location is appended to the site's own path, here /a, and does not replace
    // it.
    EXPECT_EQ(updateDescriptorURL(url("https://quillmark.app/a")).buffer(),
              "https://quillmark.app/a/.well-known/quillmark-update.json");
}

TEST(QuillmarkUpdateRules, sameSite) {
    struct Case {
        std::string candidate;
        std::string site;
        bool same;
    };
    // Addresses are compared after normalising: host case, the default port 443, an empty path
    // against a single slash, and escapes, as %73 decodes to s. Path case and a trailing slash
    // after a longer path still count. Identical text is not sufficient either: two equal http
    // addresses give false, because both sides must first be valid sites.
    const Case cases[] = {
        {"https://quillmark.app", "https://quillmark.app", true},
        {"HTTPS://QUILLMARK.APP", "https://quillmark.app", true},
        {"https://quillmark.app:443", "https://quillmark.app", true},
        {"https://quillmark.app", "https://quillmark.app:443", true},
        {"https://quillmark.app/", "https://quillmark.app", true},
        {"https://quillmark.app", "https://quillmark.app/", true},
        {"https://quillmark.app/site", "https://quillmark.app/site", true},
        {"https://quillmark.app/%73ite", "https://quillmark.app/site", true},
        {"https://quillmark.app:8443", "https://quillmark.app", false},
        {"https://quillmark.app:8443", "https://quillmark.app:8444", false},
        {"https://www.quillmark.app", "https://quillmark.app", false},
        {"https://quillmark.app/site", "https://quillmark.app", false},
        {"https://quillmark.app/site/", "https://quillmark.app/site", false},
        {"https://quillmark.app/Site", "https://quillmark.app/site", false},
        {"http://quillmark.app", "http://quillmark.app", false},
        {"https://quillmark.app?", "https://quillmark.app", false},
        {"https://quillmark.app#", "https://quillmark.app", false},
        {"https://u@quillmark.app", "https://u@quillmark.app", false},
        {"https://quillmark.app", "https://quillmark.app?", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSameSite(url(c.candidate), url(c.site)), c.same) << c.candidate << " vs " << c.site;
    }
}

TEST(QuillmarkUpdateRules, sameOriginDownload) {
    struct Case {
        std::string download;
        std::string site;
        bool same;
    };
    // Scheme, host and port must match, while the path of the site plays no part. The download
    // needs a path of its own and may have no query, fragment or user information. A site that is
    // not valid itself, as in the last row, matches nothing.
    const Case cases[] = {
        {"https://quillmark.app/downloads/Q.dmg", "https://quillmark.app", true},
        {"https://QuillMark.app:443/other/Q.dmg", "https://quillmark.app", true},
        {"https://quillmark.app/downloads/Q.dmg", "https://quillmark.app:443/site", true},
        {"https://quillmark.app:8443/downloads/Q.dmg", "https://quillmark.app:8443", true},
        {"https://quillmark.app:8443/downloads/Q.dmg", "https://quillmark.app", false},
        {"https://quillmark.app/downloads/Q.dmg", "https://quillmark.app:8443", false},
        {"https://cdn.quillmark.app/downloads/Q.dmg", "https://quillmark.app", false},
        {"http://quillmark.app/downloads/Q.dmg", "https://quillmark.app", false},
        {"https://quillmark.app", "https://quillmark.app", false},
        {"https://quillmark.app/downloads/Q.dmg?x=1", "https://quillmark.app", false},
        {"https://quillmark.app/downloads/Q.dmg#", "https://quillmark.app", false},
        {"https://u:p@quillmark.app/downloads/Q.dmg", "https://quillmark.app", false},
        {"https://quillmark.app/downloads/Q.dmg", "quillmark.app", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSameOriginDownload(url(c.download), url(c.site)), c.same)
            << c.download << " vs " << c.site;
    }
}

TEST(QuillmarkUpdateRules, artifactFilename) {
    // The suffix alone is accepted, as are further dots, digits, hyphens and underscores before
    // it.
    const char* valid[] = {"Quillmark-1.5.0.dmg", "q_1-2.dmg", ".dmg", "a.b.dmg"};
    for (const char* name : valid) {
        EXPECT_TRUE(isValidArtifactFilename(name)) << name;
    }
    // The name is judged as written, without decoding, so the row with %2F is refused as it
    // stands. The suffix must be in lower case and come last: a following .zip or even a space is
    // refused. The escaped bytes are a UTF-8 letter outside ASCII.
    const char* invalid[] = {"",
                             ".",
                             "..",
                             "Quillmark.DMG",
                             "Quillmark.dmg.zip",
                             "Quill mark.dmg",
                             "dir/Q.dmg",
                             "..%2FQ.dmg",
                             "Q\\x.dmg",
                             "Quillmark\xC3\xA9.dmg",
                             "Q.dmg "};
    for (const char* name : invalid) {
        EXPECT_FALSE(isValidArtifactFilename(name)) << name;
    }
}

} // namespace
} // namespace quillmark
