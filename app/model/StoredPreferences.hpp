#pragma once

#include "delivery/PublicNtfyService.hpp"
#include "engine/AuthenticationMode.hpp"
#include "engine/PrivacyMode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmark {

// Every setting of the user that is not secret, kept as one record. The topic, the access token
// and the password are never part of it: they live in the keyring.
struct StoredPreferences {
    bool onboardingComplete = false;
    // The user confirmed that a test message reached the phone.
    bool successfulPhoneTest = false;
    PrivacyMode privacyMode = PrivacyMode::titleOnly;
    // The ntfy server address as the user saved it.
    std::string endpoint{publicNtfyEndpoint};
    AuthenticationMode authenticationMode = AuthenticationMode::none;
    std::string authenticationUsername;
    // The read-only grant of the Notification Center database folder.
    std::optional<std::vector<std::uint8_t>> notificationFolderBookmark;
    std::vector<std::string> blockedAppIdentifiers;
    std::vector<std::string> knownAppIdentifiers;
    bool isPaused = true;
    // Absent: never set; true: pending for the next engine start; false: done.
    std::optional<bool> skipExistingNotificationsOnNextStart;
    // Absent: never set; true: the next engine refresh deletes the outbox first; false: done.
    std::optional<bool> discardQueuedContentOnNextStart;

    // A fresh installation: paused, onboarding incomplete, title only, the public ntfy service.
    static const StoredPreferences initial;

    friend bool operator==(const StoredPreferences&, const StoredPreferences&) = default;
};

inline const StoredPreferences StoredPreferences::initial{};

} // namespace quillmark
