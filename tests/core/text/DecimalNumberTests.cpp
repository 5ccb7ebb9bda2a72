#include "text/DecimalNumber.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmark {
namespace {

TEST(DecimalNumber, wholeTextOrNothing) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"120", 120.0},         {"-5", -5.0},          {"+1.5", 1.5},       {"1.25e2", 125.0},
        {".5", 0.5},            {"1e400", infinity},   {"-1e400", -infinity}, {"1e-400", 0.0},
        {"0.000e999", 0.0},     {"inf", infinity},     {"", std::nullopt},   {" 1", std::nullopt},
        {"1 ", std::nullopt},   {"+-1", std::nullopt}, {"++1", std::nullopt}, {"0x10", std::nullopt},
        {"soon", std::nullopt}, {"1,5", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decimalNumber(c.text), c.expected) << c.text;
    }
    const auto notANumber = decimalNumber("nan");
    ASSERT_TRUE(notANumber);
    EXPECT_TRUE(std::isnan(*notANumber));
}

} // namespace
} // namespace quillmark
