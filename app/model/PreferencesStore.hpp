#pragma once

#include "model/StoredPreferences.hpp"
#include "platform/KeyValueStore.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace quillmark {

inline constexpr const char* preferencesKey = "preferences-v1";

// Keeps StoredPreferences as one JSON object (UTF-8) under its key in the key-value store:
// the twelve field names as keys, absent optional fields left out, the bookmark as standard
// Base64, both app lists sorted and without duplicates. No operation reports an error: a missing
// or unreadable record loads as StoredPreferences::initial and stays stored as it is until the
// next save, and a record that cannot be stored leaves the previous one.
class PreferencesStore {
public:
    PreferencesStore(std::shared_ptr<KeyValueStore> defaults, std::string key);

    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    StoredPreferences load();
    void save(const StoredPreferences& preferences);
    // Removes the stored record; the next load gives the defaults.
    void reset();

private:
    std::shared_ptr<KeyValueStore> m_defaults;
    std::string m_key;
    std::mutex m_lock;
};

} // namespace quillmark
