/*
 * Turns a preferences record into JSON text and back, and keeps the bytes under one key. Saving
 * runs encode and hands the result to the key-value store; loading reads the bytes and runs
 * decode, which yields a complete record or throws. The public operations hold the same mutex from
 * start to end and catch standard exceptions, so such failures stop there and do not reach the
 * caller.
 */
#include "model/PreferencesStore.hpp"

#include "platform/Base64.hpp"
#include "platform/JsonFields.hpp"

#include <algorithm>
#include <exception>

namespace quillmark {

namespace {

// Works on its own copy, so the caller's record keeps its order. std::unique drops only
// neighbouring equals, hence the sort first: b, a, b becomes a, b, b and then a, b.
std::vector<std::string> sortedWithoutDuplicates(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// Keys in the record's field order; readers look them up by name.
std::string encode(const StoredPreferences& preferences) {
    // The ordered variant keeps insertion order; plain nlohmann::json would write the keys
    // alphabetically.
    nlohmann::ordered_json object;
    object["onboardingComplete"] = preferences.onboardingComplete;
    object["successfulPhoneTest"] = preferences.successfulPhoneTest;
    object["privacyMode"] = rawValue(preferences.privacyMode);
    object["endpoint"] = preferences.endpoint;
    object["authenticationMode"] = rawValue(preferences.authenticationMode);
    object["authenticationUsername"] = preferences.authenticationUsername;
    if (preferences.notificationFolderBookmark) {
        object["notificationFolderBookmark"] = base64Encoded(*preferences.notificationFolderBookmark);
    }
    object["blockedAppIdentifiers"] = sortedWithoutDuplicates(preferences.blockedAppIdentifiers);
    object["knownAppIdentifiers"] = sortedWithoutDuplicates(preferences.knownAppIdentifiers);
    object["isPaused"] = preferences.isPaused;
    // Absent and false mean different things, so the key is written only when a value exists.
    // Writing false for an absent value would turn "never set" into "done".
    if (preferences.skipExistingNotificationsOnNextStart) {
        object["skipExistingNotificationsOnNextStart"] = *preferences.skipExistingNotificationsOnNextStart;
    }
    if (preferences.discardQueuedContentOnNextStart) {
        object["discardQueuedContentOnNextStart"] = *preferences.discardQueuedContentOnNextStart;
    }
    // Throws for text that is not valid UTF-8.
    return object.dump();
}

// Fills a local record, so a throw midway, from malformed JSON for example, never hands load a
// half-filled one.
StoredPreferences decode(const std::vector<std::uint8_t>& data) {
    const nlohmann::json object = nlohmann::json::parse(data.begin(), data.end());
    StoredPreferences preferences;
    preferences.onboardingComplete = json::field<bool>(object, "onboardingComplete");
    preferences.successfulPhoneTest = json::field<bool>(object, "successfulPhoneTest");
    preferences.privacyMode = json::field<PrivacyMode>(object, "privacyMode");
    preferences.endpoint = json::field<std::string>(object, "endpoint");
    preferences.authenticationMode = json::field<AuthenticationMode>(object, "authenticationMode");
    preferences.authenticationUsername = json::field<std::string>(object, "authenticationUsername");
    if (const auto bookmark = json::optionalField<std::string>(object, "notificationFolderBookmark")) {
        preferences.notificationFolderBookmark = base64Decoded(*bookmark);
        // Without this throw a damaged bookmark would load as if no folder had ever been granted.
        if (!preferences.notificationFolderBookmark) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, "Encountered Data is not valid Base64.");
        }
    }
    preferences.blockedAppIdentifiers =
        json::field<std::vector<std::string>>(object, "blockedAppIdentifiers");
    preferences.knownAppIdentifiers = json::field<std::vector<std::string>>(object, "knownAppIdentifiers");
    preferences.isPaused = json::field<bool>(object, "isPaused");
    preferences.skipExistingNotificationsOnNextStart =
        json::optionalField<bool>(object, "skipExistingNotificationsOnNextStart");
    preferences.discardQueuedContentOnNextStart =
        json::optionalField<bool>(object, "discardQueuedContentOnNextStart");
    return preferences;
}

} // namespace

PreferencesStore::PreferencesStore(std::shared_ptr<KeyValueStore> defaults, std::string key)
    : m_defaults(std::move(defaults)), m_key(std::move(key)) {}

StoredPreferences PreferencesStore::load() {
    std::lock_guard lock(m_lock);
    try {
        const auto stored = m_defaults->data(m_key);
        if (stored) {
            return decode(*stored);
        }
    } catch (const std::exception&) {
        // Missing, damaged or outdated: the defaults, and the stored value stays as it is.
    }
    return StoredPreferences::initial;
}

void PreferencesStore::save(const StoredPreferences& preferences) {
    std::lock_guard lock(m_lock);
    try {
        // Encoding finishes before the store is touched, so a throw here leaves the stored bytes
        // alone. The span below only views this string, which has to live until setData returns.
        const std::string encoded = encode(preferences);
        m_defaults->setData(std::span(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size()),
                            m_key);
    } catch (const std::exception&) {
        // Not encodable or not writable: the previous record stays.
    }
}

void PreferencesStore::reset() {
    std::lock_guard lock(m_lock);
    try {
        m_defaults->removeValue(m_key);
    } catch (const std::exception&) {
        // Not reported; a later save replaces whatever is left.
    }
}

} // namespace quillmark
