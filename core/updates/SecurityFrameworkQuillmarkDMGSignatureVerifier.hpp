#pragma once

#include "updates/QuillmarkUpdateArtifactSignatureVerifying.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

// Accepts a disk image only when its embedded code signature (see DiskImageSignature) verifies
// against the installed anchors and its signer meets the designated requirement for the running
// application's own team: the issuer carries the publisher-intermediate marker, the signer the
// publisher-application marker, and the signer's unit is the team.
//
// The running application's team comes from a detached CMS signature installed beside its
// executable ("<executable>.p7s", over the executable's bytes), verified against the same anchors:
// its signer's subject has exactly one unit of 10 upper-case letters or digits. The build holds no
// team identifier; it is read each time.
class SecurityFrameworkQuillmarkDMGSignatureVerifier final
    : public QuillmarkUpdateArtifactSignatureVerifying {
public:
    // The anchors installed with the application (fixed when the build was configured).
    static std::filesystem::path defaultAnchorsFile();

    // Absent executable: the running process's own (/proc/self/exe).
    explicit SecurityFrameworkQuillmarkDMGSignatureVerifier(
        std::filesystem::path anchorsFile = defaultAnchorsFile(),
        std::optional<std::filesystem::path> executable = std::nullopt);

    // Throws QuillmarkUpdateDownloadError::runningSignatureUnavailable on any failure.
    std::string runningTeamIdentifier() const;

    static std::string designatedRequirement(std::string_view teamIdentifier);

    // Throws runningSignatureUnavailable as runningTeamIdentifier does, and
    // QuillmarkUpdateDownloadError::signatureValidationFailed for every failure of the image.
    void verifySignature(const std::filesystem::path& image) override;

private:
    std::filesystem::path m_anchorsFile;
    std::optional<std::filesystem::path> m_executable;
};

} // namespace quillmark
