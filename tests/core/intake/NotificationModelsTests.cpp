/*
 * Checks the value semantics and JSON forms of the intake models: cursor ordering, equality,
 * hashing, round trips and decoding errors. Each test builds its own values and shares no state
 * with the others, so they can run in any order. The failure tests catch DecodingError and compare
 * its kind, so an exception of another type escapes the handler and fails the test.
 */
#include "intake/DatabaseCursor.hpp"
#include "intake/NotificationDatabaseRecord.hpp"
#include "intake/NotificationPayload.hpp"
#include "intake/OutboxMessage.hpp"
#include "intake/StoredCursor.hpp"
#include "platform/DecodingError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

namespace quillmark {
namespace {

using nlohmann::json;

TEST(DatabaseCursor, orderIsDateThenSignedRecordID) {
    struct Case {
        DatabaseCursor earlier;
        DatabaseCursor later;
    };
    // The date decides first and the ID only breaks ties. {5.0, -3} must come before {5.0, 2},
    // which an unsigned comparison of the IDs would reverse. {0.0, 0} must come before {1e-9, -5},
    // so dates are compared without a tolerance even when the IDs point the other way.
    const Case cases[] = {
        {{5.0, 9}, {6.0, 1}},
        {{5.0, 7}, {5.0, 8}},
        {{5.0, -3}, {5.0, 2}},
        {{-1.5, 100}, {0.0, 0}},
        {{0.0, 0}, {1e-9, -5}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.earlier < c.later);
        EXPECT_TRUE(c.earlier <= c.later);
        EXPECT_TRUE(c.later > c.earlier);
        EXPECT_TRUE(c.later >= c.earlier);
        EXPECT_FALSE(c.later < c.earlier);
        EXPECT_NE(c.earlier, c.later);
    }
    const DatabaseCursor a{5.0, 7};
    const DatabaseCursor b{5.0, 7};
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(a >= b);
}

TEST(DatabaseCursor, negativeZeroEqualsAndHashesAsZero) {
    const DatabaseCursor positive{0.0, 4};
    // -0.0 and 0.0 compare equal but differ in their bits. A hash over the raw bytes would give
    // equal cursors different hashes and break unordered containers.
    const DatabaseCursor negative{-0.0, 4};
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(std::hash<DatabaseCursor>{}(positive), std::hash<DatabaseCursor>{}(negative));
    std::unordered_set<DatabaseCursor> set{positive, negative, DatabaseCursor{0.0, 5}};
    // The two zeros collapse into one element; the cursor with record ID 5 is the second.
    EXPECT_EQ(set.size(), 2u);
}

TEST(NotificationModels, recordPositionAndValueEquality) {
    NotificationDatabaseRecord record{42, "com.apple.mail", {1, 2, 3}, 700000000.25};
    // The record starts with the ID and ends with the date, while the cursor takes the date first.
    // The outer parentheses keep the comma inside the braces from splitting the macro argument.
    EXPECT_EQ(record.cursor(), (DatabaseCursor{700000000.25, 42}));
    NotificationDatabaseRecord copy = record;
    EXPECT_EQ(copy, record);
    EXPECT_EQ(std::hash<NotificationDatabaseRecord>{}(copy), std::hash<NotificationDatabaseRecord>{}(record));
    copy.plistData.push_back(4);
    EXPECT_NE(copy, record);

    OutboxMessage message{};
    OutboxMessage leased = message;
    // The two messages differ only here, so a default Date put into leaseUntil must not compare
    // equal to the value-initialized state.
    leased.leaseUntil = Date{};
    EXPECT_NE(message, leased);
}

TEST(NotificationModels, jsonForms) {
    const NotificationPayload payload{"Mail", "Hello", "", "Body \xE2\x80\xA6"};
    EXPECT_EQ(json(payload).get<NotificationPayload>(), payload);
    // nlohmann::json sorts object keys, hence body first, and dump() leaves non-ASCII text
    // unescaped by default. The empty subtitle is written as "" and not left out.
    EXPECT_EQ(json(payload).dump(), R"({"body":"Body …","source":"Mail","subtitle":"","title":"Hello"})");

    const StoredCursor stored{"notification-center-v1", true, {754000000.5, 12},
                              dateFromSecondsSinceReferenceDate(750000000.125)};
    const json encoded = stored;
    EXPECT_DOUBLE_EQ(encoded.at("updatedAt").get<double>(), 750000000.125);
    EXPECT_EQ(encoded.at("cursor").at("recordID").get<std::int64_t>(), 12);
    EXPECT_EQ(encoded.get<StoredCursor>(), stored);

    // Extra keys are ignored.
    const auto withExtra =
        json::parse(R"({"source":"a","title":"b","subtitle":"c","body":"d","extra":[1]})").get<NotificationPayload>();
    EXPECT_EQ(withExtra, (NotificationPayload{"a", "b", "c", "d"}));
    // 7.0 is parsed as a floating-point number but has no fraction, so it is accepted as an ID;
    // 1.5 is refused in jsonDecodingFailures.
    EXPECT_EQ(json::parse(R"({"deliveredDate":5,"recordID":7.0})").get<DatabaseCursor>(), (DatabaseCursor{5.0, 7}));
}

TEST(NotificationModels, jsonDecodingFailures) {
    struct Case {
        const char* text;
        DecodingError::Kind kind;
    };
    // A key that is present but null counts as a typeMismatch; keyNotFound is kept for a key that
    // is absent.
    const Case payloadCases[] = {
        {R"({"source":"a","title":"b","body":"d"})", DecodingError::Kind::keyNotFound},
        {R"({"source":"a","title":"b","subtitle":null,"body":"d"})", DecodingError::Kind::typeMismatch},
        {R"({"source":1,"title":"b","subtitle":"c","body":"d"})", DecodingError::Kind::typeMismatch},
        {R"(["a","b","c","d"])", DecodingError::Kind::typeMismatch},
    };
    for (const Case& c : payloadCases) {
        try {
            (void)json::parse(c.text).get<NotificationPayload>();
            ADD_FAILURE() << c.text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.text;
        }
    }
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold; it must be
    // refused and not wrap to a negative ID.
    const Case cursorCases[] = {
        {R"({"deliveredDate":5})", DecodingError::Kind::keyNotFound},
        {R"({"deliveredDate":"5","recordID":1})", DecodingError::Kind::typeMismatch},
        {R"({"deliveredDate":5,"recordID":1.5})", DecodingError::Kind::dataCorrupted},
        {R"({"deliveredDate":5,"recordID":9223372036854775808})", DecodingError::Kind::dataCorrupted},
        {R"({"sourceKey":"k","initialized":1,"cursor":{"deliveredDate":1,"recordID":1},"updatedAt":0})",
         DecodingError::Kind::typeMismatch},
        {R"({"sourceKey":"k","initialized":true,"cursor":{"deliveredDate":1},"updatedAt":0})",
         DecodingError::Kind::keyNotFound},
        {R"({"sourceKey":"k","initialized":true,"cursor":{"deliveredDate":1,"recordID":1}})",
         DecodingError::Kind::keyNotFound},
    };
    for (const Case& c : cursorCases) {
        const json value = json::parse(c.text);
        try {
            // The sourceKey entry selects the type to decode, so one table serves both. A
            // StoredCursor case without that key would be decoded as a DatabaseCursor.
            if (value.contains("sourceKey")) {
                (void)value.get<StoredCursor>();
            } else {
                (void)value.get<DatabaseCursor>();
            }
            ADD_FAILURE() << c.text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.text;
        }
    }
}

} // namespace
} // namespace quillmark
