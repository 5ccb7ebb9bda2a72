#pragma once

#include "updates/QuillmarkAvailableUpdate.hpp"

#include <optional>

namespace quillmark {

// The outcome of a successful check: a newer release this system can run, a newer release that
// needs a newer system, or nothing newer. The first two carry the offer.
struct QuillmarkUpdateAvailability {
    enum class Kind { updateAvailable, requiresNewerMacOS, noNewerUpdate };

    Kind kind = Kind::noNewerUpdate;
    std::optional<QuillmarkAvailableUpdate> update;

    static QuillmarkUpdateAvailability updateAvailable(QuillmarkAvailableUpdate offer) {
        return {Kind::updateAvailable, std::move(offer)};
    }
    static QuillmarkUpdateAvailability requiresNewerMacOS(QuillmarkAvailableUpdate offer) {
        return {Kind::requiresNewerMacOS, std::move(offer)};
    }
    static QuillmarkUpdateAvailability noNewerUpdate() { return {Kind::noNewerUpdate, std::nullopt}; }

    friend bool operator==(const QuillmarkUpdateAvailability&, const QuillmarkUpdateAvailability&) = default;
};

} // namespace quillmark
