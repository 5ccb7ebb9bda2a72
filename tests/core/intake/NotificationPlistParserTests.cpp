/*
 * Drives NotificationPlistParser::parse from raw record bytes to an optional payload, covering
 * text extraction, fallbacks, size and nesting limits, and damaged input. Small helpers build XML
 * or binary property lists, record() wraps the bytes, and the tests compare the returned payload.
 * An empty optional means that the data was refused, while readable data with unexpected contents
 * still gives a payload. The tests share these helpers but no mutable state.
 */
#include "intake/NotificationPlistParser.hpp"
#include "support/BinaryPlistBuilder.hpp"
#include "support/NotificationDatabaseBuilder.hpp"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <random>

namespace quillmark {
namespace {

using testing::NotificationContent;

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The body is inserted without escaping, so cases can carry broken markup or ill-formed UTF-8 on
// purpose.
std::vector<std::uint8_t> xml(std::string_view body) {
    return bytes(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">") +
                 std::string(body) + "</plist>");
}

// The default identifier is the source that the fallback cases expect, so changing it means
// changing those expectations too.
NotificationDatabaseRecord record(std::vector<std::uint8_t> data,
                                  std::string identifier = "com.example.app") {
    return NotificationDatabaseRecord{1, std::move(identifier), std::move(data), 1.0};
}

// A valid XML property list padded with a comment-free text value to exactly `size` bytes.
std::vector<std::uint8_t> xmlOfSize(std::size_t size) {
    const std::string head = "<dict><key>app</key><string>Big</string><key>pad</key><string>";
    const std::string tail = "</string></dict>";
    // Measures the document with an empty pad, after which each 'p' adds exactly one byte. The
    // requested size must be at least this large, because the unsigned subtraction below would
    // otherwise wrap.
    const std::size_t fixed = xml(head + tail).size();
    return xml(head + std::string(size - fixed, 'p') + tail);
}

TEST(NotificationPlistParser, payloadsAndFallbacks) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::optional<NotificationPayload> expected;
    };
    // Only the source falls back to the record's identifier; a title, subtitle or body that is
    // missing or not a text becomes an empty string. Even a root of the wrong type gives a
    // payload. An empty optional is expected only when the bytes cannot be read as a property
    // list.
    const Case cases[] = {
        {"binary form, trimmed, no subtitle",
         testing::binaryPayload({"  Messages  ", "Dinner?\n", std::nullopt, "  at eight  "}),
         NotificationPayload{"Messages", "Dinner?", "", "at eight"}},
        {"xml form", testing::xmlPayload({"Mail", "Hello", std::string("Sub"), "Body"}),
         NotificationPayload{"Mail", "Hello", "Sub", "Body"}},
        {"app missing: the identifier",
         xml("<dict><key>req</key><dict><key>titl</key><string>T</string></dict></dict>"),
         NotificationPayload{"com.example.app", "T", "", ""}},
        {"app only white space: the identifier",
         xml("<dict><key>app</key><string> \t\n</string><key>req</key><dict><key>body</key><string>B</string>"
             "</dict></dict>"),
         NotificationPayload{"com.example.app", "", "", "B"}},
        {"a number where a text is expected",
         xml("<dict><key>app</key><string>A</string><key>req</key><dict><key>titl</key><integer>5</integer>"
             "<key>subt</key><string>S</string><key>body</key><string>B</string></dict></dict>"),
         NotificationPayload{"A", "", "S", "B"}},
        {"other kinds of values",
         xml("<dict><key>app</key><array><string>A</string></array><key>req</key><dict>"
             "<key>titl</key><date>2024-01-01T00:00:00Z</date><key>subt</key><data>AAEC</data>"
             "<key>body</key><dict/></dict></dict>"),
         NotificationPayload{"com.example.app", "", "", ""}},
        {"req that is no dictionary",
         xml("<dict><key>app</key><string>A</string><key>req</key><string>titl</string></dict>"),
         NotificationPayload{"A", "", "", ""}},
        {"root that is an array", xml("<array><string>app</string><string>A</string></array>"),
         NotificationPayload{"com.example.app", "", "", ""}},
        {"root that is a text", xml("<string>hello</string>"),
         NotificationPayload{"com.example.app", "", "", ""}},
        {"all texts empty is still a payload", testing::binaryPayload({"A", "", std::string(""), ""}),
         NotificationPayload{"A", "", "", ""}},
        {"unicode white space and line breaks",
         testing::binaryPayload({"\xE2\x80\xA8"
                                 "App\xC2\xA0",
                                 "\xE3\x80\x80"
                                 "T\r\n",
                                 std::string("\tS"), "B\xC2\x85"}),
         NotificationPayload{"App", "T", "S", "B"}},
        {"ill-formed UTF-8 is repaired",
         xml("<dict><key>app</key><string>M\xFFil</string><key>req</key><dict><key>titl</key>"
             "<string>caf\xC3</string></dict></dict>"),
         NotificationPayload{"M\xEF\xBF\xBDil", "caf\xEF\xBF\xBD", "", ""}},
        {"empty data", {}, std::nullopt},
        {"not a property list", bytes("hello, this is not a plist"), std::nullopt},
        {"truncated binary",
         [] {
             auto data = testing::binaryPayload({"A", "T", {}, "B"});
             // A binary property list ends with a 32-byte trailer that locates its objects, so
             // cutting the data in half removes it.
             data.resize(data.size() / 2);
             return data;
         }(),
         std::nullopt},
        {"broken xml", xml("<dict><key>app</key><string>A</dict>"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NotificationPlistParser::parse(record(c.data)), c.expected) << c.name;
    }
}

TEST(NotificationPlistParser, identifierFallbackIsTakenAsItStands) {
    // The empty dictionary has no app entry, so the identifier is used. An app text is trimmed,
    // but the identifier keeps its spaces.
    const auto payload = NotificationPlistParser::parse(record(xml("<dict/>"), "  com.example.padded "));
    // Ends the test here on an empty result, since the next line dereferences it.
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->source, "  com.example.padded ");
}

TEST(NotificationPlistParser, sizeBound) {
    // The bound is inclusive: 1,048,576 bytes are parsed, and one byte more is refused although
    // the XML is just as well formed. Comparing with literal sizes pins the constant as well as
    // the padding helper.
    const auto exact = xmlOfSize(NotificationPlistParser::maximumPayloadBytes);
    ASSERT_EQ(exact.size(), 1'048'576u);
    const auto parsed = NotificationPlistParser::parse(record(exact));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->source, "Big");

    const auto over = xmlOfSize(NotificationPlistParser::maximumPayloadBytes + 1);
    ASSERT_EQ(over.size(), 1'048'577u);
    EXPECT_EQ(NotificationPlistParser::parse(record(over)), std::nullopt);
}

// A binary property list of `levels` arrays, each holding `fanOut` references to the next one; the
// innermost is a dictionary {"app": "Deep"}. The shapes that matter here (shared children, very deep
// chains) are what a hostile writer produces.
std::vector<std::uint8_t> nestedBinary(std::uint32_t levels, std::uint32_t fanOut) {
    testing::BinaryPlistBuilder plist;
    for (std::uint32_t level = 0; level < levels; ++level) {
        // Objects are numbered from 0 in the order they are added, so the array at one level
        // refers to the object added right after it. With two levels, the arrays are 0 and 1, the
        // dictionary is 2 and its texts are 3 and 4.
        plist.array(std::vector<testing::BinaryPlistBuilder::Reference>(fanOut, level + 1));
    }
    // Must be read before the dictionary is added, because the entry refers ahead to the two texts
    // that follow it. Adding anything between these calls would shift the references.
    const auto dictionary = plist.next();
    plist.dictionary({{dictionary + 1, dictionary + 2}});
    plist.text("app");
    plist.text("Deep");
    return plist.bytes(0);
}

TEST(NotificationPlistParser, binaryObjectGraphIsBounded) {
    struct Case {
        const char* name;
        std::uint32_t levels;
        std::uint32_t fanOut;
        bool parsed;
    };
    // Depth counts the dictionary and its texts: 62 arrays + 2 = 64 levels pass, and 63 arrays
    // make 65. Sharing counts by its expansion: 3 levels of 40 reach the dictionary 40 x 40 x 40 =
    // 64,000 times and pass. 2 levels of 2,000 reach it 4,000,000 times and are refused, although
    // the arrays hold only 4,000 references.
    const Case cases[] = {
        {"plain nesting", 10, 1, true},
        {"the deepest accepted: 64 levels with the dictionary and its texts", 62, 1, true},
        {"one level too deep", 63, 1, false},
        {"a chain that would overflow the stack", 140'000, 1, false},
        {"shared children within the bound", 3, 40, true},
        {"shared children expanding to ten million nodes", 7, 10, false},
        {"wide sharing", 2, 2000, false},
    };
    for (const Case& c : cases) {
        const auto data = nestedBinary(c.levels, c.fanOut);
        // Keeps every case within the byte limit, so that a refusal comes from the shape of the
        // graph and not from the size of the data.
        ASSERT_LE(data.size(), NotificationPlistParser::maximumPayloadBytes) << c.name;
        const auto payload = NotificationPlistParser::parse(record(data));
        EXPECT_EQ(payload.has_value(), c.parsed) << c.name;
        if (payload) {
            // The root is an array, so the texts fall back.
            EXPECT_EQ(payload->source, "com.example.app") << c.name;
        }
    }
    // A dictionary at the root still reads through the check.
    const auto root = nestedBinary(0, 0);
    // With no levels the loop adds nothing, so the dictionary becomes object 0, which is the root.
    EXPECT_EQ(NotificationPlistParser::parse(record(root)), (NotificationPayload{"Deep", "", "", ""}));

    // A reference cycle is refused rather than followed.
    testing::BinaryPlistBuilder cyclic;
    cyclic.array({0}); // refers to itself
    EXPECT_EQ(NotificationPlistParser::parse(record(cyclic.bytes(0))), std::nullopt);
}

TEST(NotificationPlistParser, binaryPayloadsAreReadInPlace) {
    using Plist = testing::BinaryPlistBuilder;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::optional<NotificationPayload> expected;
    };
    // One text of 500 KB that the payload refers to 5,000 times: read once, never copied per
    // reference.
    const std::string large(500'000, 'x');
    const auto sharedText = [&] {
        Plist plist;
        const auto text = plist.text(large);
        const auto request = plist.dictionary({{plist.text("titl"), plist.text("Hi")}, {plist.text("body"), text}});
        // Copying the text for each reference would take 5,000 x 500,000 bytes, or 2.5 GB, while
        // the encoded data holds it once.
        const auto copies = plist.array(std::vector<Plist::Reference>(5'000, text));
        return plist.bytes(plist.dictionary(
            {{plist.text("app"), plist.text("Mail")}, {plist.text("req"), request}, {plist.text("all"), copies}}));
    };
    const auto otherKeys = [] {
        Plist plist;
        // The first key is a data object with the same bytes as "titl". It must not match, or the
        // title would be "not a text key" and not "Title".
        const auto request = plist.dictionary({{plist.data("titl"), plist.text("not a text key")},
                                               {plist.text("titl"), plist.text("Title")},
                                               {plist.integer(7), plist.text("x")}});
        return plist.bytes(plist.dictionary(
            {{plist.text("app"), plist.text("Mail")}, {plist.integer(5), plist.text("x")}, {plist.text("req"), request}}));
    };
    const auto utf16 = [] {
        Plist plist;
        // UTF-16 keys must match just as ASCII keys do. In the body, 0xD800 opens a surrogate pair
        // but 'b' follows, so it becomes U+FFFD, the bytes EF BF BD; the emoji in the app text is
        // a complete pair and must be joined into one character.
        const auto request = plist.dictionary({{plist.utf16Text(u"subt"), plist.utf16Text(u"\u00E9t\u00E9")},
                                               {plist.text("body"), plist.utf16Text(std::u16string{u'a', char16_t{0xD800}, u'b'})}});
        return plist.bytes(plist.dictionary(
            {{plist.utf16Text(u"app"), plist.utf16Text(u"Caf\u00E9 \U0001F600")}, {plist.text("req"), request}}));
    };
    const auto firstOfTwo = [] {
        Plist plist;
        // Both entries refer to this one key object, so the key is repeated by reference and not
        // just by equal text.
        const auto app = plist.text("app");
        return plist.bytes(plist.dictionary({{app, plist.text("First")}, {app, plist.text("Second")}}));
    };
    const auto referenceOutOfRange = [] {
        Plist plist;
        // Only two objects exist here, the key and the dictionary, so reference 99 has no entry in
        // the offset table.
        return plist.bytes(plist.dictionary({{plist.text("app"), 99}}));
    };
    const auto cycleThroughRequest = [] {
        Plist plist;
        const auto key = plist.text("req");
        // The key is object 0 and the dictionary is added next as object 1, so key + 1 makes the
        // dictionary its own req value.
        return plist.bytes(plist.dictionary({{key, key + 1}}));
    };
    // Places the raw object under a key next to a sound app entry. The whole payload must still be
    // refused, because the root reaches the malformed object.
    const auto malformedObject = [](std::vector<std::uint8_t> object) {
        Plist plist;
        return plist.bytes(plist.dictionary({{plist.text("app"), plist.text("Mail")},
                                             {plist.text("uuid"), plist.raw(std::move(object))}}));
    };
    const auto unusedMalformedObject = [] {
        Plist plist;
        const auto root = plist.dictionary({{plist.text("app"), plist.text("Mail")}});
        // The returned reference is dropped, so nothing in the graph leads to this object. The
        // same bytes are refused when malformedObject links them to the root.
        plist.raw({0x70});
        return plist.bytes(root);
    };
    // The first byte of a binary object holds its type in the high half and its size in the low
    // half, where 0xF means that an integer with the length follows. So 0x5F 0x10 0xFF announces a
    // text of 255 bytes, and 0x16 an integer of 2^6 = 64 bytes.
    const Case cases[] = {
        {"a large text shared 5,000 times", sharedText(), NotificationPayload{"Mail", "Hi", "", large}},
        {"dictionaries with keys that are not text keep their text-keyed entries", otherKeys(),
         NotificationPayload{"Mail", "Title", "", ""}},
        {"UTF-16 keys and texts, an unpaired surrogate repaired", utf16(),
         NotificationPayload{"Caf\xC3\xA9 \xF0\x9F\x98\x80", "", "\xC3\xA9t\xC3\xA9", "a\xEF\xBF\xBD" "b"}},
        {"a key given twice: the first entry", firstOfTwo(), NotificationPayload{"First", "", "", ""}},
        {"a reference past the offset table", referenceOutOfRange(), std::nullopt},
        {"a dictionary that contains itself", cycleThroughRequest(), std::nullopt},
        {"an object of unknown type", malformedObject({0x70}), std::nullopt},
        {"a text longer than the object area", malformedObject({0x5F, 0x10, 0xFF, 'a'}), std::nullopt},
        {"a length that is no integer", malformedObject({0x4F, 0x5F, 0x01}), std::nullopt},
        {"an integer of 64 bytes", malformedObject({0x16, 0x00}), std::nullopt},
        {"a malformed object nothing refers to is never read", unusedMalformedObject(),
         NotificationPayload{"Mail", "", "", ""}},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.data.size(), NotificationPlistParser::maximumPayloadBytes) << c.name;
        EXPECT_EQ(NotificationPlistParser::parse(record(c.data)), c.expected) << c.name;
    }

    // Trailers that point outside the data.
    auto valid = testing::binaryPayload({"A", "T", {}, "B"});
    // Shows that the unchanged data parses, so each refusal below comes from the one altered byte.
    ASSERT_TRUE(NotificationPlistParser::parse(record(valid)));
    for (const std::size_t field : {std::size_t{8}, std::size_t{16}, std::size_t{24}}) {
        auto data = valid;
        // The trailer fills the last 32 bytes and stores these fields as 8-byte big-endian
        // numbers. Setting the leading byte to 0x7F gives a value above 9 x 10^18, so offset
        // arithmetic has to cope with huge numbers as well.
        data[data.size() - 32 + field] = 0x7F; // object count, top object, offset table
        EXPECT_EQ(NotificationPlistParser::parse(record(data)), std::nullopt) << field;
    }
}

// The results are discarded because altered bytes may still form a readable list. What counts is
// that each call returns without a crash or an exception.
TEST(NotificationPlistParser, hostileDataNeverCrashes) {
    // Deep nesting, in both forms, up to the size bound.
    std::string nested;
    // Each round adds 7 + 8 = 15 bytes, which gives nearly 70,000 levels. The 100 bytes held back
    // cover the 68 bytes that xml() adds, so the data stays within the limit and is not refused
    // for its size.
    while (nested.size() + 15 < NotificationPlistParser::maximumPayloadBytes - 100) {
        nested.insert(0, "<array>");
        nested += "</array>";
    }
    (void)NotificationPlistParser::parse(record(xml(nested)));

    // A fixed seed gives the same sequence on every run, so a failing round can be reproduced.
    std::mt19937 random(20261218);
    const auto valid = testing::binaryPayload({"App", "Title", std::string("Sub"), "Body"});
    for (int round = 0; round < 2000; ++round) {
        auto data = valid;
        // Runs from 1 to 8 and starts again: round 0 changes one byte, round 7 eight, round 8 one.
        // Fewer may really change, as a position can be drawn twice or receive its old value.
        const int flips = 1 + round % 8;
        for (int i = 0; i < flips; ++i) {
            data[random() % data.size()] = static_cast<std::uint8_t>(random());
        }
        (void)NotificationPlistParser::parse(record(data));
    }
    // The signature marks the data as the binary form, so the random bytes are not turned away for
    // lacking it. Of the 64 bytes, the last 32 stand where the trailer belongs.
    std::vector<std::uint8_t> header = bytes("bplist00");
    for (int round = 0; round < 500; ++round) {
        auto data = header;
        for (int i = 0; i < 64; ++i) {
            data.push_back(static_cast<std::uint8_t>(random()));
        }
        (void)NotificationPlistParser::parse(record(data));
    }
}

} // namespace
} // namespace quillmark
