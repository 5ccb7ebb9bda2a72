// Notification bodies in the freedesktop markup reach the phone as plain text.

#include "platform/notifications/NotificationMarkup.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

struct MarkupCase {
    const char* markup;
    const char* text;
};

class NotificationMarkupTests : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(NotificationMarkupTests, KeepsTheTextDropsTheTagsAndDecodesTheEntities) {
    EXPECT_EQ(plainTextFromNotificationMarkup(GetParam().markup), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, NotificationMarkupTests,
    ::testing::Values(
        MarkupCase{"plain text", "plain text"},
        MarkupCase{"<b>bold</b>, <i>italic</i> and <u>underlined</u>", "bold, italic and underlined"},
        MarkupCase{"see <a href=\"https://example.org/?a=1&amp;b=2\">the page</a>", "see the page"},
        MarkupCase{"an image <img src=\"/tmp/x.png\" alt=\"smile\"/> here", "an image  here"},
        MarkupCase{"<a href='x>y'>quoted &gt; inside</a>", "quoted > inside"},
        MarkupCase{"Tom &amp; Jerry &lt;3 &quot;cheese&quot; &apos;n&apos; more",
                   "Tom & Jerry <3 \"cheese\" 'n' more"},
        MarkupCase{"&#38; &#x26; &#X41; &#233; &#x1F600;", "& & A \xC3\xA9 \xF0\x9F\x98\x80"},
        // What opens no tag or names no entity stays as it is.
        MarkupCase{"1 < 2 and 3 > 2", "1 < 2 and 3 > 2"},
        MarkupCase{"a <b unterminated", "a <b unterminated"}, MarkupCase{"<<b>x</b>", "<x"},
        MarkupCase{"AT&T, &nbsp; &unknown; &#0; &#xD800; &#x110000; &#; &amp",
                   "AT&T, &nbsp; &unknown; &#0; &#xD800; &#x110000; &#; &amp"},
        MarkupCase{"&amp;lt; stays one level", "&lt; stays one level"}, MarkupCase{"", ""}));

} // namespace
} // namespace quillmark
