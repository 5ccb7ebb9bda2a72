/*
 * Validates a downloaded image against the size and digest of its offer, before and after a caller
 * uses it.
 */
#include "updates/QuillmarkVerifiedUpdateArtifact.hpp"

namespace quillmark {

QuillmarkUpdateArtifactIdentity QuillmarkVerifiedUpdateArtifact::validated() const {
    // fileURL can be changed from outside, so it must still name the file that the destination
    // validates.
    if (!destination || destination->fileURL() != fileURL) {
        throw QuillmarkUpdateDownloadError(QuillmarkUpdateDownloadError::Kind::localFileFailure);
    }
    return destination->validatedIdentity(release.artifactBytes, release.artifactSHA256);
}

void QuillmarkVerifiedUpdateArtifact::requireUnchangedFolders(
    const QuillmarkUpdateArtifactIdentity& before) const {
    const QuillmarkUpdateArtifactIdentity after = validated();
    if (after.directory != before.directory || after.root != before.root) {
        throw QuillmarkUpdateDownloadError(QuillmarkUpdateDownloadError::Kind::localFileFailure);
    }
}

} // namespace quillmark
