#pragma once

#include <filesystem>

namespace quillmark {

// Checks that a disk image is signed by the running application's own publisher. Throws
// QuillmarkUpdateDownloadError::runningSignatureUnavailable when the running application's signer
// cannot be read, and anything else when the image fails.
class QuillmarkUpdateArtifactSignatureVerifying {
public:
    virtual ~QuillmarkUpdateArtifactSignatureVerifying() = default;

    virtual void verifySignature(const std::filesystem::path& image) = 0;
};

} // namespace quillmark
