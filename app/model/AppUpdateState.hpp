#pragma once

#include "updates/QuillmarkAvailableUpdate.hpp"
#include "updates/QuillmarkUpdateAvailability.hpp"
#include "updates/QuillmarkVerifiedUpdateArtifact.hpp"

#include <utility>
#include <variant>

namespace quillmark {

// Where the update check and download stand, as the Software updates pane shows it. Four cases
// carry data: the last check's outcome, the release being downloaded, the verified image waiting
// to be opened, and the release whose download failed.
class AppUpdateState {
public:
    enum class Kind { result, downloading, ready, downloadFailed, notChecked, checking, failed, unavailable };

    static AppUpdateState result(QuillmarkUpdateAvailability availability) {
        return AppUpdateState(Kind::result, std::move(availability));
    }
    static AppUpdateState downloading(QuillmarkAvailableUpdate release) {
        return AppUpdateState(Kind::downloading, std::move(release));
    }
    static AppUpdateState ready(QuillmarkVerifiedUpdateArtifact artifact) {
        return AppUpdateState(Kind::ready, std::move(artifact));
    }
    static AppUpdateState downloadFailed(QuillmarkAvailableUpdate release) {
        return AppUpdateState(Kind::downloadFailed, std::move(release));
    }
    static AppUpdateState notChecked() { return AppUpdateState(Kind::notChecked, std::monostate{}); }
    static AppUpdateState checking() { return AppUpdateState(Kind::checking, std::monostate{}); }
    static AppUpdateState failed() { return AppUpdateState(Kind::failed, std::monostate{}); }
    static AppUpdateState unavailable() { return AppUpdateState(Kind::unavailable, std::monostate{}); }

    AppUpdateState() = default;

    Kind kind() const { return m_kind; }
    // A check or a download is running.
    bool isBusy() const { return m_kind == Kind::checking || m_kind == Kind::downloading; }

    // The outcome of `result`; null in every other case.
    const QuillmarkUpdateAvailability* availability() const {
        return std::get_if<QuillmarkUpdateAvailability>(&m_payload);
    }
    // The release of `downloading` and `downloadFailed`; null in every other case.
    const QuillmarkAvailableUpdate* release() const { return std::get_if<QuillmarkAvailableUpdate>(&m_payload); }
    // The image of `ready`; null in every other case.
    const QuillmarkVerifiedUpdateArtifact* artifact() const {
        return std::get_if<QuillmarkVerifiedUpdateArtifact>(&m_payload);
    }

    // Same case and equal payloads, each by its own equality.
    friend bool operator==(const AppUpdateState&, const AppUpdateState&) = default;

private:
    using Payload =
        std::variant<std::monostate, QuillmarkUpdateAvailability, QuillmarkAvailableUpdate, QuillmarkVerifiedUpdateArtifact>;

    AppUpdateState(Kind kind, Payload payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind = Kind::notChecked;
    Payload m_payload;
};

} // namespace quillmark
