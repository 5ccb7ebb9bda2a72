#include "text/AsciiCase.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(AsciiCase, onlyAsciiLettersChangeCase) {
    EXPECT_EQ(asciiLowercased("HTTPS://Updates.Example.COM:443"), "https://updates.example.com:443");
    // Bytes beyond ASCII (here "É" and "İ" in UTF-8) stay as they are, whatever the locale says.
    EXPECT_EQ(asciiLowercased("\xc3\x89T\xc4\xb0"), "\xc3\x89t\xc4\xb0");
    EXPECT_EQ(asciiLowercased(""), "");

    struct Case {
        const char* first;
        const char* second;
        bool equal;
    };
    const Case cases[] = {
        {"Content-Type", "content-TYPE", true},
        {"https", "HTTPS", true},
        {"https", "http", false},
        {"", "", true},
        {"\xc3\xa9", "\xc3\x89", false}, // é and É are not ASCII
        {"a@", "A`", false},             // neighbours of the letters in the table
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equalsIgnoringAsciiCase(c.first, c.second), c.equal) << c.first << " / " << c.second;
    }
}

} // namespace
} // namespace quillmark
