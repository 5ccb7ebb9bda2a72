#pragma once

#include "platform/FileIdentity.hpp"
#include "platform/OwnedFileDescriptor.hpp"
#include "updates/QuillmarkUpdateArtifactIdentity.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

namespace quillmark {

// The private file an update download is written to, pinned by three open descriptors: the file
// itself (read and write), its own folder and the root folder. Every later check compares what the
// paths name now with what the descriptors hold, so a file or folder swapped behind our back is
// noticed. The descriptors close when the destination goes.
class QuillmarkUpdateArtifactDestination {
public:
    // The one writer of the file: its own descriptor, which writes from offset 0 onwards.
    class Writer {
    public:
        explicit Writer(OwnedFileDescriptor fd) : m_fd(std::move(fd)) {}

        // Writes the whole chunk after what was written before; throws
        // QuillmarkUpdateDownloadError::localFileFailure.
        void write(std::span<const std::uint8_t> chunk);
        // Closing the writer leaves the destination's own descriptors open; its failure is ignored.
        void close() { m_fd.close(); }

    private:
        OwnedFileDescriptor m_fd;
        std::int64_t m_offset = 0;
    };

    // Creates the file exclusively inside the folder, never through a symbolic link, mode 0600.
    // The root must still be the one whose status was recorded. Throws
    // QuillmarkUpdateDownloadError::localFileFailure.
    static std::shared_ptr<QuillmarkUpdateArtifactDestination> create(std::filesystem::path fileURL,
                                                                      std::filesystem::path directoryURL,
                                                                      std::filesystem::path rootURL,
                                                                      const FileIdentity& recordedRoot);

    QuillmarkUpdateArtifactDestination(const QuillmarkUpdateArtifactDestination&) = delete;
    QuillmarkUpdateArtifactDestination& operator=(const QuillmarkUpdateArtifactDestination&) = delete;

    const std::filesystem::path& fileURL() const { return m_fileURL; }
    const std::filesystem::path& directoryURL() const { return m_directoryURL; }
    const std::filesystem::path& rootURL() const { return m_rootURL; }

    // The single writer: a fresh descriptor of the file, truncated to 0. A second request throws
    // QuillmarkUpdateDownloadError::localFileFailure, so no transfer can truncate a file that
    // another one is writing.
    std::unique_ptr<Writer> makeWriter();

    // Checks that the paths still name the pinned file and folders (a regular file of ours with one
    // link and the expected size; folders of ours) and that the content has the expected SHA-256
    // digest. Throws QuillmarkUpdateDownloadError::localFileFailure.
    QuillmarkUpdateArtifactIdentity validatedIdentity(std::int64_t expectedBytes,
                                                      std::string_view expectedSHA256) const;

    // The same, for a task: before each read it lets other work run and ends with
    // CancellationError once the calling task is cancelled.
    boost::asio::awaitable<QuillmarkUpdateArtifactIdentity>
    validatedIdentityInTask(std::int64_t expectedBytes, std::string expectedSHA256) const;

private:
    class Validation;

    QuillmarkUpdateArtifactDestination() = default;

    std::filesystem::path m_fileURL;
    OwnedFileDescriptor m_descriptor;
    OwnedFileDescriptor m_directoryDescriptor;
    OwnedFileDescriptor m_rootDescriptor;
    std::filesystem::path m_directoryURL;
    std::filesystem::path m_rootURL;
    std::mutex m_lock;
    bool m_writerIssued = false;
};

} // namespace quillmark
