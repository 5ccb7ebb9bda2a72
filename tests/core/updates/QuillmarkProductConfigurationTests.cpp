#include "updates/QuillmarkProductConfiguration.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace quillmark {
namespace {

QuillmarkProductConfiguration configurationWithSite(InfoDictionaryValue value) {
    return QuillmarkProductConfiguration(InfoDictionary{{"QuillmarkSiteURL", std::move(value)}});
}

std::optional<std::string> text(const std::optional<boost::urls::url>& url) {
    return url ? std::optional<std::string>(url->buffer()) : std::nullopt;
}

TEST(QuillmarkProductConfiguration, siteAddressRules) {
    struct Case {
        std::string site;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"https://quillmark.app", "https://quillmark.app"},
        {" \n\thttps://quillmark.app/\r\n ", "https://quillmark.app/"},
        {"\xE2\x80\x83https://quillmark.app\xC2\xA0", "https://quillmark.app"}, // em space, no-break space
        {"HTTPS://quillmark.app", "HTTPS://quillmark.app"},
        {"https://Quillmark.App", "https://Quillmark.App"},
        {"https://quillmark.app:8443/product/", "https://quillmark.app:8443/product/"},
        {"https://www.quillmark.app/site", "https://www.quillmark.app/site"},
        {"https://1quillmark.app", "https://1quillmark.app"},
        {"", std::nullopt},
        {" \n ", std::nullopt},
        {"http://quillmark.app", std::nullopt},
        {"ftp://quillmark.app", std::nullopt},
        {"quillmark.app", std::nullopt},
        {"//quillmark.app", std::nullopt},
        {"https:quillmark.app", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://quill mark.app", std::nullopt},
        {"https://quillmark.app/a b", std::nullopt},
        {"https://quillmark.app?", std::nullopt},
        {"https://quillmark.app/?channel=beta", std::nullopt},
        {"https://quillmark.app#", std::nullopt},
        {"https://quillmark.app/#top", std::nullopt},
        {"https://user@quillmark.app", std::nullopt},
        {"https://user:secret@quillmark.app", std::nullopt},
        {"https://@quillmark.app", std::nullopt},
        {"https://localhost", std::nullopt},
        {"https://LOCALHOST", std::nullopt},
        {"https://quillmark", std::nullopt},
        {"https://site.localhost", std::nullopt},
        {"https://printer.local", std::nullopt},
        {"https://quillmark.example", std::nullopt},
        {"https://quillmark.invalid", std::nullopt},
        {"https://quillmark.test", std::nullopt},
        {"https://quillmark.TEST", std::nullopt},
        {"https://192.168.1.20", std::nullopt},
        {"https://1.2.3", std::nullopt},
        {"https://[::1]", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto configuration = configurationWithSite(c.site);
        EXPECT_EQ(text(configuration.siteURL), c.expected) << "'" << c.site << "'";
        if (c.expected) {
            EXPECT_TRUE(configuration.validationFailures.empty()) << c.site;
        } else {
            EXPECT_EQ(configuration.validationFailures,
                      std::vector<std::string>{"The product site URL is missing or invalid."})
                << c.site;
        }
    }
}

TEST(QuillmarkProductConfiguration, valueThatIsNotTextCountsAsMissing) {
    const std::vector<std::string> failure{"The product site URL is missing or invalid."};
    for (const InfoDictionaryValue& value : {InfoDictionaryValue(std::int64_t{443}), InfoDictionaryValue(1.0),
                                             InfoDictionaryValue(true), InfoDictionaryValue(Date{})}) {
        const auto configuration = configurationWithSite(value);
        EXPECT_FALSE(configuration.siteURL.has_value());
        EXPECT_EQ(configuration.validationFailures, failure);
    }
    const QuillmarkProductConfiguration empty{InfoDictionary{}};
    EXPECT_FALSE(empty.siteURL.has_value());
    EXPECT_EQ(empty.validationFailures, failure);
    EXPECT_FALSE(empty.updateDescriptorURL().has_value());
    EXPECT_FALSE(empty.siteURLAppendingPathComponent("privacy").has_value());
}

TEST(QuillmarkProductConfiguration, addressesBelowTheSite) {
    struct Case {
        std::string site;
        std::string descriptor;
        std::string privacy;
    };
    const Case cases[] = {
        {"https://quillmark.app", "https://quillmark.app/.well-known/quillmark-update.json",
         "https://quillmark.app/privacy"},
        {"https://quillmark.app/", "https://quillmark.app/.well-known/quillmark-update.json",
         "https://quillmark.app/privacy"},
        {"https://quillmark.app:8443/product",
         "https://quillmark.app:8443/product/.well-known/quillmark-update.json",
         "https://quillmark.app:8443/product/privacy"},
        {"https://quillmark.app/product/", "https://quillmark.app/product/.well-known/quillmark-update.json",
         "https://quillmark.app/product/privacy"},
    };
    for (const Case& c : cases) {
        const auto configuration = configurationWithSite(c.site);
        EXPECT_EQ(text(configuration.updateDescriptorURL()), c.descriptor) << c.site;
        EXPECT_EQ(text(configuration.siteURLAppendingPathComponent("privacy")), c.privacy) << c.site;
    }
}

} // namespace
} // namespace quillmark
