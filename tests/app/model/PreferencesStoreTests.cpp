/*
 * Checks how the user's settings are turned into one JSON record under a single key and read back.
 * The fixture tests share an in-memory key-value store with the preferences store, so a test can
 * plant raw bytes and then call load, or call save and then inspect the bytes. Loading is all or
 * nothing: a record that can't be read in full gives the defaults and stays where it is. Saving
 * replaces the record as a whole, and a save that fails leaves the earlier one. One last test uses
 * files, to show that storage errors don't reach the caller.
 */
#include "model/PreferencesStore.hpp"
#include "platform/FileKeyValueStore.hpp"
#include "platform/InMemoryKeyValueStore.hpp"
#include "support/TemporaryDirectory.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace quillmark {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A record the user could have: every field away from its default.
StoredPreferences customized() {
    StoredPreferences preferences;
    preferences.onboardingComplete = true;
    preferences.successfulPhoneTest = true;
    preferences.privacyMode = PrivacyMode::generic;
    preferences.endpoint = "https://ntfy.example.com";
    preferences.authenticationMode = AuthenticationMode::basic;
    preferences.authenticationUsername = "ann";
    preferences.notificationFolderBookmark = Bytes{0x00, 0x01, 0x02};
    preferences.blockedAppIdentifiers = {"com.apple.mail"};
    preferences.knownAppIdentifiers = {"com.apple.mail", "com.apple.reminders"};
    // A new installation starts paused, so false is the changed value here. The last flag is
    // absent by default, so even its false counts as a change.
    preferences.isPaused = false;
    preferences.skipExistingNotificationsOnNextStart = true;
    preferences.discardQueuedContentOnNextStart = false;
    return preferences;
}

// The exact bytes that saving customized() must give, with this key order and no spaces. The
// bookmark bytes 00 01 02 split into the 6-bit groups 0, 0, 4, 2, which base64 spells "AAEC";
// three bytes fill four characters, so there is no padding.
const char* const customizedRecord =
    R"({"onboardingComplete":true,"successfulPhoneTest":true,"privacyMode":"generic",)"
    R"("endpoint":"https://ntfy.example.com","authenticationMode":"basic","authenticationUsername":"ann",)"
    R"("notificationFolderBookmark":"AAEC","blockedAppIdentifiers":["com.apple.mail"],)"
    R"("knownAppIdentifiers":["com.apple.mail","com.apple.reminders"],"isPaused":false,)"
    R"("skipExistingNotificationsOnNextStart":true,"discardQueuedContentOnNextStart":false})";

class PreferencesStoreTest : public ::testing::Test {
protected:
    // A missing record is reported with EXPECT, because ASSERT can't be used in a function that
    // returns a value. The caller then gets a null JSON value and carries on.
    json storedRecord() const {
        const auto data = m_defaults->data(preferencesKey);
        EXPECT_TRUE(data.has_value());
        return data ? json::parse(data->begin(), data->end()) : json();
    }

    std::set<std::string> storedKeys() const {
        std::set<std::string> keys;
        // The parsed record needs a name: items() refers to it, and a temporary would be gone
        // before the loop body ran.
        const json record = storedRecord();
        for (const auto& [key, value] : record.items()) {
            keys.insert(key);
        }
        return keys;
    }

    // Declared before m_store, as members are initialized in this order and the store is built
    // from this pointer. Sharing it lets the tests read and plant bytes without going through
    // PreferencesStore.
    std::shared_ptr<InMemoryKeyValueStore> m_defaults = std::make_shared<InMemoryKeyValueStore>();
    PreferencesStore m_store{m_defaults, preferencesKey};
};

TEST_F(PreferencesStoreTest, nothingStoredLoadsTheDefaultsOfANewInstallation) {
    const StoredPreferences loaded = m_store.load();
    EXPECT_EQ(loaded, StoredPreferences::initial);
    EXPECT_TRUE(loaded.isPaused);
    EXPECT_FALSE(loaded.onboardingComplete);
    EXPECT_FALSE(loaded.successfulPhoneTest);
    EXPECT_EQ(loaded.privacyMode, PrivacyMode::titleOnly);
    EXPECT_EQ(loaded.endpoint, "https://ntfy.sh");
    EXPECT_EQ(loaded.authenticationMode, AuthenticationMode::none);
    EXPECT_EQ(loaded.authenticationUsername, "");
    EXPECT_EQ(loaded.notificationFolderBookmark, std::nullopt);
    EXPECT_TRUE(loaded.blockedAppIdentifiers.empty());
    EXPECT_TRUE(loaded.knownAppIdentifiers.empty());
    EXPECT_EQ(loaded.skipExistingNotificationsOnNextStart, std::nullopt);
    EXPECT_EQ(loaded.discardQueuedContentOnNextStart, std::nullopt);
    EXPECT_EQ(m_defaults->data(preferencesKey), std::nullopt) << "loading writes nothing";
}

TEST_F(PreferencesStoreTest, writesTheRecordInItsExactForm) {
    m_store.save(customized());
    const auto data = m_defaults->data(preferencesKey);
    ASSERT_TRUE(data.has_value());
    // Comparing text rather than parsed JSON also pins the key order and the spacing, which a JSON
    // comparison would not notice.
    EXPECT_EQ(std::string(data->begin(), data->end()), customizedRecord);
    EXPECT_EQ(m_store.load(), customized());
}

// Starts from a valid record and brings in one defect at a time: a missing required key, an
// unknown enum name, a wrong type, bad base64 or broken JSON. The other fields still hold
// customized values, so getting exactly the defaults proves that no readable field is kept from a
// rejected record.
TEST_F(PreferencesStoreTest, anUnreadableRecordLoadsTheDefaultsAndStaysStored) {
    const json valid = json::parse(customizedRecord);
    const auto without = [&valid](const char* key) {
        json changed = valid;
        changed.erase(key);
        return changed.dump();
    };
    const auto with = [&valid](const char* key, json value) {
        json changed = valid;
        changed[key] = std::move(value);
        return changed.dump();
    };
    // "AAE" has only base64 characters but is one short of a group of four, so it must fail as
    // "not base64!" does. The number 1 does not pass for true, nor the string "true" for a
    // boolean. The last case is a complete record with one trailing character.
    const std::string cases[] = {
        without("isPaused"),
        without("onboardingComplete"),
        without("endpoint"),
        without("knownAppIdentifiers"),
        with("privacyMode", "everything"),
        with("authenticationMode", "digest"),
        with("isPaused", "yes"),
        with("isPaused", nullptr),
        with("successfulPhoneTest", 1),
        with("blockedAppIdentifiers", json::array({"com.a", 2})),
        with("authenticationUsername", json::array()),
        with("notificationFolderBookmark", "not base64!"),
        with("notificationFolderBookmark", "AAE"),
        with("notificationFolderBookmark", 12),
        with("skipExistingNotificationsOnNextStart", "true"),
        "[]",
        "",
        "{\"isPaused\": true",
        std::string(customizedRecord) + "x",
    };
    for (const std::string& stored : cases) {
        SCOPED_TRACE(stored);
        m_defaults->setData(bytes(stored), preferencesKey);
        EXPECT_EQ(m_store.load(), StoredPreferences::initial);
        // Loading must neither repair nor delete what it can't read, so the stored bytes have to
        // be unchanged afterwards.
        EXPECT_EQ(m_defaults->data(preferencesKey), bytes(stored));
    }
}

TEST_F(PreferencesStoreTest, aRecordWithoutTheOptionalKeysLoads) {
    json stored = json::parse(customizedRecord);
    stored.erase("notificationFolderBookmark");
    stored.erase("skipExistingNotificationsOnNextStart");
    stored.erase("discardQueuedContentOnNextStart");
    m_defaults->setData(bytes(stored.dump()), preferencesKey);

    StoredPreferences expected = customized();
    expected.notificationFolderBookmark.reset();
    expected.skipExistingNotificationsOnNextStart.reset();
    expected.discardQueuedContentOnNextStart.reset();
    EXPECT_EQ(m_store.load(), expected);
}

// For an optional key null means the same as leaving it out. For a required key such as isPaused,
// null rejects the whole record, as the cases above show.
TEST_F(PreferencesStoreTest, aNullOptionalValueLoadsAsAbsent) {
    json stored = json::parse(customizedRecord);
    stored["discardQueuedContentOnNextStart"] = nullptr;
    m_defaults->setData(bytes(stored.dump()), preferencesKey);
    EXPECT_EQ(m_store.load().discardQueuedContentOnNextStart, std::nullopt);
}

TEST_F(PreferencesStoreTest, anExtraKeyIsIgnoredAndDroppedByTheNextSave) {
    json stored = json::parse(customizedRecord);
    stored["legacyTopic"] = "qm-should-not-stay";
    m_defaults->setData(bytes(stored.dump()), preferencesKey);

    const StoredPreferences loaded = m_store.load();
    EXPECT_EQ(loaded, customized());
    // The save writes from the loaded struct, which has no place for the extra key, so replacing
    // the record removes it.
    m_store.save(loaded);
    EXPECT_FALSE(storedRecord().contains("legacyTopic"));
}

TEST_F(PreferencesStoreTest, absentOptionalsAreLeftOutAndPresentOnesWrittenEvenWhenFalse) {
    StoredPreferences preferences = customized();
    preferences.notificationFolderBookmark.reset();
    preferences.skipExistingNotificationsOnNextStart.reset();
    preferences.discardQueuedContentOnNextStart.reset();
    m_store.save(preferences);
    EXPECT_EQ(storedKeys(),
              (std::set<std::string>{"onboardingComplete", "successfulPhoneTest", "privacyMode", "endpoint",
                                     "authenticationMode", "authenticationUsername", "blockedAppIdentifiers",
                                     "knownAppIdentifiers", "isPaused"}));

    preferences.discardQueuedContentOnNextStart = false;
    m_store.save(preferences);
    // The nine required keys plus the one optional that is now set; the other two optionals are
    // still left out.
    EXPECT_EQ(storedKeys().size(), 10u);
    EXPECT_EQ(storedRecord().at("discardQueuedContentOnNextStart"), false);
    EXPECT_EQ(m_store.load(), preferences);

    // Equality must tell false from absent. Otherwise the comparison after the load would also
    // pass if the stored false had been lost.
    StoredPreferences absent = preferences;
    absent.discardQueuedContentOnNextStart.reset();
    EXPECT_NE(absent, preferences);
}

TEST_F(PreferencesStoreTest, theBookmarkSurvivesByteForByteAsStandardBase64) {
    Bytes everyByte(256);
    for (std::size_t i = 0; i < everyByte.size(); ++i) {
        everyByte[i] = static_cast<std::uint8_t>(i);
    }
    // The lengths cover the padding cases: 256 and 1 bytes leave one over, 2 bytes leave two over,
    // and 3 bytes fill a group. The empty bookmark must come back as present but empty, not as
    // absent. The single zero byte is last, so its record is the one checked after the loop.
    for (const Bytes& bookmark :
         {everyByte, Bytes{}, Bytes{0xfb, 0xff}, Bytes{0xfb, 0xef, 0xbe}, Bytes{0x00}}) {
        StoredPreferences preferences = StoredPreferences::initial;
        preferences.notificationFolderBookmark = bookmark;
        m_store.save(preferences);
        EXPECT_EQ(m_store.load().notificationFolderBookmark, bookmark);
    }
    // "+" and "/" of the standard alphabet, with padding.
    EXPECT_EQ(storedRecord().at("notificationFolderBookmark"), "AA==");
    StoredPreferences preferences = StoredPreferences::initial;
    preferences.notificationFolderBookmark = Bytes{0xfb, 0xff};
    m_store.save(preferences);
    // The bytes fb ff give the 6-bit groups 62, 63 and 60, which are "+", "/" and "8", and one "="
    // fills the group. The URL-safe alphabet would give "-" and "_" instead.
    EXPECT_EQ(storedRecord().at("notificationFolderBookmark"), "+/8=");
}

TEST_F(PreferencesStoreTest, theAppListsAreWrittenSortedWithoutDuplicates) {
    StoredPreferences preferences = StoredPreferences::initial;
    preferences.blockedAppIdentifiers = {"com.b", "com.a", "com.b"};
    preferences.knownAppIdentifiers = {"org.z", "com.b", "com.a", "org.z", "com.a"};
    m_store.save(preferences);
    // The expected value is a JSON array: a brace list becomes an object only when its elements
    // are pairs that start with a string.
    EXPECT_EQ(storedRecord().at("blockedAppIdentifiers"), json({"com.a", "com.b"}));
    EXPECT_EQ(storedRecord().at("knownAppIdentifiers"), json({"com.a", "com.b", "org.z"}));
}

TEST_F(PreferencesStoreTest, aRecordThatCannotBeEncodedLeavesThePreviousOne) {
    m_store.save(customized());
    StoredPreferences broken = customized();
    // These bytes are not valid UTF-8, so they can't be written as a JSON string. The save must
    // return without an exception and before it touches the stored record.
    broken.authenticationUsername = "\xff\xfe";
    m_store.save(broken);
    EXPECT_EQ(m_store.load(), customized());
}

TEST_F(PreferencesStoreTest, resetRemovesTheRecord) {
    m_store.save(customized());
    m_store.reset();
    EXPECT_EQ(m_defaults->data(preferencesKey), std::nullopt);
    EXPECT_EQ(m_store.load(), StoredPreferences::initial);
    // The record is already gone here, so a reset with nothing to remove must be harmless too.
    EXPECT_NO_THROW(m_store.reset());
}

TEST(PreferencesStoreStorage, storageFailuresAreNotReported) {
    testing::TemporaryDirectory temporary;
    // The stream is a temporary, so the file is written and closed at the end of this statement.
    // With a regular file named "config" in the way, the folder below it can't be created, and
    // both save and load run into the failure.
    std::ofstream(temporary / "config") << "a file where the folder should be";
    PreferencesStore store(std::make_shared<FileKeyValueStore>(temporary / "config" / "quillmark"),
                           preferencesKey);
    EXPECT_NO_THROW(store.save(customized()));
    EXPECT_EQ(store.load(), StoredPreferences::initial);
    EXPECT_NO_THROW(store.reset());
}

} // namespace
} // namespace quillmark
