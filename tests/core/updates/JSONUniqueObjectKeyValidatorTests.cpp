#include "updates/JSONUniqueObjectKeyValidator.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace quillmark {
namespace {

using Kind = JSONUniqueObjectKeyValidator::ValidationError::Kind;

std::string repeat(std::string_view piece, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += piece;
    }
    return result;
}

std::string nested(std::size_t levels, std::string_view inner) {
    return repeat("[", levels) + std::string(inner) + repeat("]", levels);
}

// Nothing means valid.
std::optional<Kind> gate(std::string_view text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    try {
        JSONUniqueObjectKeyValidator::validateDocument(bytes);
    } catch (const JSONUniqueObjectKeyValidator::ValidationError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(JSONUniqueObjectKeyValidator, edgeCases) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<Kind> expected;
    };
    const auto invalid = Kind::invalidJSON;
    const auto duplicate = Kind::duplicateObjectKey;
    const Case cases[] = {
        {"empty input", "", invalid},
        {"only whitespace", " \t\r\n", invalid},
        {"top-level number", "12", std::nullopt},
        {"top-level string", "\"text\"", std::nullopt},
        {"top-level true", "true", std::nullopt},
        {"whitespace around a value", " \r\n\t{ \"a\" : [ 1 , 2 ] } \n", std::nullopt},
        {"empty containers", "{\"a\":[],\"b\":{},\"c\":[{}]}", std::nullopt},
        // Depth: the top-level value is 0, so 128 containers around a number put it at 128.
        {"129 nested empty arrays", nested(129, ""), std::nullopt},
        {"130 nested empty arrays", nested(130, ""), invalid},
        {"128 arrays around a number", nested(128, "1"), std::nullopt},
        {"129 arrays around a number", nested(129, "1"), invalid},
        {"129 nested empty objects", repeat("{\"k\":", 128) + "{}" + repeat("}", 128), std::nullopt},
        {"130 nested empty objects", repeat("{\"k\":", 129) + "{}" + repeat("}", 129), invalid},
        // Keys.
        {"duplicate key", "{\"a\":1,\"a\":2}", duplicate},
        {"duplicate key written as an escape", "{\"a\":1,\"\\u0061\":2}", duplicate},
        {"duplicate key after a nested object", "{\"a\":{\"b\":1},\"c\":2,\"a\":3}", duplicate},
        {"same key in a nested object", "{\"a\":{\"a\":1}}", std::nullopt},
        {"same key in sibling objects", "[{\"a\":1},{\"a\":2}]", std::nullopt},
        {"keys that differ only in normalization", "{\"\xC3\xA9\":1,\"e\xCC\x81\":2}", std::nullopt},
        {"unquoted key", "{a:1}", invalid},
        {"key without a colon", "{\"a\" 1}", invalid},
        {"number as key", "{1:1}", invalid},
        // Separators.
        {"comma before a closing bracket", "[1,]", invalid},
        {"comma before a closing brace", "{\"a\":1,}", invalid},
        {"elements without a comma", "[1 2]", invalid},
        {"leading comma", "[,1]", invalid},
        {"unclosed array", "[1", invalid},
        {"unclosed object", "{\"a\":1", invalid},
        {"object cut after the colon", "{\"a\":", invalid},
        {"closing bracket alone", "]", invalid},
        // Numbers.
        {"-0", "-0", std::nullopt},
        {"0.5", "0.5", std::nullopt},
        {"1e10", "1e10", std::nullopt},
        {"1E+2", "1E+2", std::nullopt},
        {"-1.5e-3", "-1.5e-3", std::nullopt},
        {"long integer", "123456789012345678901234567890", std::nullopt},
        {"leading zero", "01", invalid},
        {"leading zero in an array", "[01]", invalid},
        {"fraction without digits", "1.", invalid},
        {"fraction without integer", ".5", invalid},
        {"plus sign", "+1", invalid},
        {"exponent without digits", "1e", invalid},
        {"exponent sign without digits", "1e+", invalid},
        {"lone minus", "-", invalid},
        {"hexadecimal", "0x10", invalid},
        {"NaN", "NaN", invalid},
        {"Infinity", "Infinity", invalid},
        {"negative Infinity", "-Infinity", invalid},
        // Literals.
        {"false", "false", std::nullopt},
        {"null", "null", std::nullopt},
        {"capitalized True", "True", invalid},
        {"cut literal", "tru", invalid},
        {"misspelt literal", "nul1", invalid},
        {"literal with a tail", "nulls", invalid},
        // Strings and escapes.
        {"raw tab in a string", "\"a\tb\"", invalid},
        {"raw line feed in a string", "\"a\nb\"", invalid},
        {"escaped tab", "\"a\\tb\"", std::nullopt},
        {"every simple escape", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", std::nullopt},
        {"escaped zero", "\"\\u0000\"", std::nullopt},
        {"upper-case hex digits", "\"\\u00E9\"", std::nullopt},
        {"unknown escape", "\"\\x41\"", invalid},
        {"escape at the end", "\"\\", invalid},
        {"short hex quad", "\"\\u12\"", invalid},
        {"hex quad at the end", "\"\\u12", invalid},
        {"non-hex digit in a quad", "\"\\u12G4\"", invalid},
        {"unterminated string", "\"abc", invalid},
        // Surrogates.
        {"surrogate pair", "\"\\ud83d\\ude00\"", std::nullopt},
        {"high surrogate alone", "\"\\ud83d\"", invalid},
        {"low surrogate alone", "\"\\ude00\"", invalid},
        {"high surrogate before a letter", "\"\\ud83d\\u0041\"", invalid},
        {"high surrogate before a raw letter", "\"\\ud83dA\"", invalid},
        {"two high surrogates", "\"\\ud83d\\ud83d\"", invalid},
        // UTF-8.
        {"two-byte letter", "\"\xC3\xA9\"", std::nullopt},
        {"three-byte letter", "\"\xE2\x82\xAC\"", std::nullopt},
        {"four-byte emoji", "\"\xF0\x9F\x98\x80\"", std::nullopt},
        {"largest scalar", "\"\xF4\x8F\xBF\xBF\"", std::nullopt},
        {"overlong zero", "\"\xC0\x80\"", invalid},
        {"overlong three-byte form", "\"\xE0\x80\xAF\"", invalid},
        {"encoded surrogate", "\"\xED\xA0\x80\"", invalid},
        {"above U+10FFFF", "\"\xF4\x90\x80\x80\"", invalid},
        {"lone continuation byte", "\"\x80\"", invalid},
        {"lead byte F5", "\"\xF5\x80\x80\x80\"", invalid},
        {"sequence cut by the quote", "\"\xE2\x82\"", invalid},
        {"sequence cut by the end", "\"\xF0\x9F\x98", invalid},
        {"bad third byte", "\"\xE2\x82\x41\"", invalid},
        {"byte 0x80 outside a string", "\x80", invalid},
        {"byte-order mark before the value", "\xEF\xBB\xBF{}", invalid},
        // Comments and trailing bytes.
        {"line comment", "{} // note", invalid},
        {"block comment", "/* note */ {}", invalid},
        {"comment inside an object", "{\"a\":1 /* note */}", invalid},
        {"two top-level values", "{} {}", invalid},
        {"trailing comma after the value", "{},", invalid},
        {"trailing zero byte", std::string("{}\0", 3), invalid},
        {"trailing form feed", "{}\f", invalid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gate(c.text), c.expected) << c.name;
    }
}

TEST(JSONUniqueObjectKeyValidator, positionStopsJustAfterTheValue) {
    const std::string text = "  [1, {\"a\": \"b\"}]  ";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    JSONUniqueObjectKeyValidator validator(bytes);
    validator.parseValue(0);
    EXPECT_EQ(validator.position(), text.size() - 2);

    // A number leaves the byte that cannot continue it to the caller.
    const std::string number = "12x";
    JSONUniqueObjectKeyValidator numberValidator(std::vector<std::uint8_t>(number.begin(), number.end()));
    numberValidator.parseValue(0);
    EXPECT_EQ(numberValidator.position(), 2u);
}

TEST(JSONUniqueObjectKeyValidator, depthIsCountedFromTheCallersStart) {
    const std::string text = "[[]]";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_NO_THROW(JSONUniqueObjectKeyValidator(bytes).parseValue(127));
    EXPECT_THROW(JSONUniqueObjectKeyValidator(bytes).parseValue(128),
                 JSONUniqueObjectKeyValidator::ValidationError);
}

} // namespace
} // namespace quillmark
