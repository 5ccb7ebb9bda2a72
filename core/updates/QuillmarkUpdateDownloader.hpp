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
//     <temporary directory>/Quillmark/Verified Updates/<UUID>/<artifact filename>
struct QuillmarkUpdateDownloader {
    std::shared_ptr<QuillmarkUpdateArtifactHTTPTransport> transport;
    std::shared_ptr<QuillmarkUpdateArtifactQuarantining> quarantiner;
    std::shared_ptr<QuillmarkUpdateArtifactSignatureVerifying> signatureVerifier;
    // Absent: the default root.
    std::optional<std::filesystem::path> temporaryRoot;

    // The temporary directory ($TMPDIR, else /tmp) + "Quillmark/Verified Updates/".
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
