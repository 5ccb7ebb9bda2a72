#pragma once

#include "updates/QuillmarkAvailableUpdate.hpp"
#include "updates/QuillmarkUpdateArtifactHTTPTransport.hpp"
#include "updates/QuillmarkUpdateArtifactQuarantining.hpp"
#include "updates/QuillmarkUpdateArtifactSignatureVerifying.hpp"
#include "updates/QuillmarkUpdateDownloadError.hpp"
#include "updates/QuillmarkVerifiedUpdateArtifact.hpp"

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

namespace quillmark {

// Turns a validated offer into a disk image the application may open. The image is streamed into
// a new folder of its own (named by a random UUID) under a private root; the folder chain is made
// and tightened to 0700 by us and pinned by device and inode, the file is made exclusively and
// never through a symbolic link. The download succeeds only when status, address, length and
// SHA-256 digest match the offer, the origin mark is set and the publisher signature verifies,
// each phase between validations of the pinned file. Any failure after the folder exists removes
// it.
//
//     <user cache folder>/Quillmark/Verified Updates/<UUID>/<artifact filename>
//
// The default root is in the user's own cache folder on disk: a shared temporary directory would
// let another user take the "Quillmark" name first, and the runtime directory is a small tmpfs
// that refuses the extended attributes of the origin mark.
struct QuillmarkUpdateDownloader {
    std::shared_ptr<QuillmarkUpdateArtifactHTTPTransport> transport;
    std::shared_ptr<QuillmarkUpdateArtifactQuarantining> quarantiner;
    std::shared_ptr<QuillmarkUpdateArtifactSignatureVerifying> signatureVerifier;
    // Absent: the default root.
    std::optional<std::filesystem::path> temporaryRoot;

    // The user's cache folder ($XDG_CACHE_HOME, else ~/.cache) + "Quillmark/Verified Updates/"; an
    // empty path when the user has no home.
    static std::filesystem::path defaultTemporaryRoot();

    // Throws QuillmarkUpdateDownloadError, or CancellationError when the calling task is cancelled.
    // The download works on a copy of the downloader, which may go away meanwhile.
    boost::asio::awaitable<QuillmarkVerifiedUpdateArtifact> download(QuillmarkAvailableUpdate release,
                                                                     double timeout) const;

    // Removes the download folders under the root that earlier runs left behind: entries named by a
    // canonical UUID that are folders of ours (never a symbolic link), except those kept. Never
    // fails.
    static void removeStaleArtifacts(const std::filesystem::path& root,
                                     const std::set<std::filesystem::path>& keeping);
};

} // namespace quillmark
