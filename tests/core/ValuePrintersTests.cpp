// Failing comparisons must show values, not bytes; this checks the printers reach GoogleTest.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillmark {
namespace {

TEST(ValuePrinters, comparedValuesPrintReadably) {
    // 978,307,200 seconds after 1970 is the start of 2001 in UTC. The quarter second is exact in
    // binary, so the six printed decimals are .250000 without rounding noise.
    const Date date = dateFromSecondsSince1970(978307200.25);
    EXPECT_EQ(::testing::PrintToString(date), "2001-01-01T00:00:00.250000Z");
    EXPECT_EQ(::testing::PrintToString(std::optional<Date>(date)), "(2001-01-01T00:00:00.250000Z)");
    EXPECT_EQ(::testing::PrintToString(DatabaseCursor{700000000.5, 42}), "{deliveredDate: 700000000.5, recordID: 42}");
    // Quotes inside a text are escaped, so field borders stay readable in a failure message.
    EXPECT_EQ(::testing::PrintToString(NotificationPayload{"Mail", "Hi \"there\"", "", "B"}),
              R"({source: "Mail", title: "Hi \"there\"", subtitle: "", body: "B"})");
    EXPECT_EQ(::testing::PrintToString(std::vector<RuleDecision>{RuleDecision::drop()}), "{ drop }");
}

} // namespace
} // namespace quillmark
