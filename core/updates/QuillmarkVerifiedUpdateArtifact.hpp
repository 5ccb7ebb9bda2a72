#pragma once

#include "updates/QuillmarkAvailableUpdate.hpp"
#include "updates/QuillmarkUpdateArtifactDestination.hpp"
#include "updates/QuillmarkUpdateDownloadError.hpp"

#include <filesystem>
#include <memory>
#include <type_traits>
#include <utility>

namespace quillmark {

// A downloaded disk image that passed every check. It keeps its destination, and with it the
// pinned descriptors, for as long as it lives.
struct QuillmarkVerifiedUpdateArtifact {
    QuillmarkAvailableUpdate release;
    std::filesystem::path fileURL;
    std::shared_ptr<QuillmarkUpdateArtifactDestination> destination;

    // Runs body(fileURL) between two full validations (identity and digest). The folder and the
    // root must be unchanged across the body; the image's own status may change (opening it may
    // touch it), its content may not. Rethrows the body's error; a failed validation throws
    // QuillmarkUpdateDownloadError::localFileFailure.
    template <class Body> auto withValidatedFile(Body&& body) const {
        const QuillmarkUpdateArtifactIdentity before = validated();
        if constexpr (std::is_void_v<std::invoke_result_t<Body&, const std::filesystem::path&>>) {
            body(fileURL);
            requireUnchangedFolders(before);
        } else {
            auto result = body(fileURL);
            requireUnchangedFolders(before);
            return result;
        }
    }

    // Equal offers at the same place are the same artifact, whatever holds them open.
    friend bool operator==(const QuillmarkVerifiedUpdateArtifact& a,
                           const QuillmarkVerifiedUpdateArtifact& b) {
        return a.release == b.release && a.fileURL == b.fileURL;
    }

private:
    QuillmarkUpdateArtifactIdentity validated() const;
    void requireUnchangedFolders(const QuillmarkUpdateArtifactIdentity& before) const;
};

} // namespace quillmark
