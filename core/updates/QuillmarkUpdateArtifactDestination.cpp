/*
 * Creates the download file, hands out its one writer, and later checks that the file, its folder
 * and the root are still in place with the expected content. Writer and validation work on the
 * same open file but keep offsets of their own through pwrite and pread, so neither moves the
 * other's place. Both validation entry points drive one Validation object: status checks on
 * construction, readNext until it is finished, then result. Writing has to be over by then, since
 * the size is compared before the first read.
 */
#include "updates/QuillmarkUpdateArtifactDestination.hpp"

#include "platform/Hexadecimal.hpp"
#include "platform/Sha256.hpp"
#include "platform/async/Cancellation.hpp"
#include "updates/QuillmarkUpdateDownloadError.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmark {

namespace {

// One mebibyte. In the task variant this is also the most that is hashed between two cancellation
// checks, so a larger value slows the response to a cancellation.
constexpr std::size_t hashingReadBytes = 1'048'576;

[[noreturn]] void failLocally() {
    throw QuillmarkUpdateDownloadError(QuillmarkUpdateDownloadError::Kind::localFileFailure);
}

} // namespace

// pwrite may take only part of the chunk, so the offset and the remaining span advance by what was
// really written. With 10 bytes at offset 100 and a first write of 6, the next call writes 4 bytes
// at offset 106.
void QuillmarkUpdateArtifactDestination::Writer::write(std::span<const std::uint8_t> chunk) {
    while (!chunk.empty()) {
        const ssize_t written = ::pwrite(m_fd.get(), chunk.data(), chunk.size(), m_offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes written for a non-empty chunk counts as a failure too; retrying it could loop
        // forever.
        if (written <= 0) {
            failLocally();
        }
        m_offset += written;
        chunk = chunk.subspan(static_cast<std::size_t>(written));
    }
}

std::shared_ptr<QuillmarkUpdateArtifactDestination>
QuillmarkUpdateArtifactDestination::create(std::filesystem::path fileURL, std::filesystem::path directoryURL,
                                           std::filesystem::path rootURL, const FileIdentity& recordedRoot) {
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<QuillmarkUpdateArtifactDestination> destination(new QuillmarkUpdateArtifactDestination());
    auto root = openOwnedDirectory(rootURL);
    auto directory = openOwnedDirectory(directoryURL);
    if (!root || !directory) {
        failLocally();
    }
    // The identity is taken from the open descriptor, not from the path, so it describes the very
    // folder that stays pinned even if the path is changed afterwards.
    const auto rootNow = descriptorIdentity(root->get());
    if (!rootNow || !rootNow->isSameFile(recordedRoot)) {
        failLocally();
    }
    // Only the last component of fileURL is used, resolved against the pinned folder, so the rest
    // of that path has no say in where the file appears. Read access is needed as well, because
    // validation hashes through this descriptor.
    OwnedFileDescriptor file(::openat(directory->get(), fileURL.filename().c_str(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The mode given to openat is reduced by the process umask; a umask of 0200 would leave 0400.
    // fchmod sets exactly 0600.
    if (!file.isOpen() || ::fchmod(file.get(), 0600) != 0) {
        failLocally();
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        status.st_nlink != 1 || status.st_size != 0) {
        failLocally();
    }
    destination->m_fileURL = std::move(fileURL);
    destination->m_descriptor = std::move(file);
    destination->m_directoryDescriptor = std::move(*directory);
    destination->m_rootDescriptor = std::move(*root);
    destination->m_directoryURL = std::move(directoryURL);
    destination->m_rootURL = std::move(rootURL);
    return destination;
}

std::unique_ptr<QuillmarkUpdateArtifactDestination::Writer> QuillmarkUpdateArtifactDestination::makeWriter() {
    {
        std::lock_guard lock(m_lock);
        if (m_writerIssued) {
            failLocally();
        }
        // Set before the descriptor is duplicated and never cleared, so a failure further down
        // also uses up the only writer. The lock guards just this flag.
        m_writerIssued = true;
    }
    OwnedFileDescriptor fd(::fcntl(m_descriptor.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd.isOpen() || ::ftruncate(fd.get(), 0) != 0) {
        failLocally();
    }
    return std::make_unique<Writer>(std::move(fd));
}

// One validation: the status checks when made, then the digest one read at a time.
class QuillmarkUpdateArtifactDestination::Validation {
public:
    Validation(const QuillmarkUpdateArtifactDestination& destination, std::int64_t expectedBytes,
               std::string_view expectedSHA256)
        : m_destination(destination), m_expectedBytes(expectedBytes), m_expectedSHA256(expectedSHA256),
          m_hash(newHash()) {
        // Three identities come from the descriptors and three from the paths. All must be
        // readable before they are compared in pairs, so a path that has vanished fails like one
        // that was replaced.
        const auto file = descriptorIdentity(destination.m_descriptor.get());
        const auto directory = descriptorIdentity(destination.m_directoryDescriptor.get());
        const auto root = descriptorIdentity(destination.m_rootDescriptor.get());
        const auto filePath = entryIdentity(destination.m_fileURL);
        const auto directoryPath = ownedDirectoryIdentity(destination.m_directoryURL);
        const auto rootPath = ownedDirectoryIdentity(destination.m_rootURL);
        if (!file || !directory || !root || !filePath || !directoryPath || !rootPath) {
            failLocally();
        }
        // The size test comes before any hashing, so a file of the wrong length is refused without
        // being read. The link count must be exactly 1: a deleted file that is still open has 0,
        // and an extra hard link makes it 2.
        struct stat fileStatus {};
        if (::fstat(destination.m_descriptor.get(), &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode) ||
            fileStatus.st_uid != ::geteuid() || fileStatus.st_nlink != 1 ||
            fileStatus.st_size != expectedBytes || !file->isSameFile(*filePath) ||
            !directory->isSameFile(*directoryPath) || !root->isSameFile(*rootPath)) {
            failLocally();
        }
        // Recorded before the content is read; result() gives it out only once the digest matches.
        m_identity = {*file, *directory, *root};
    }

    bool isFinished() const { return m_finished; }

    // Hashes at most one buffer. The end is noticed only by a read that returns 0, so with full
    // reads a file of 2.5 MiB takes four calls: 1, 1, 0.5 and 0.
    void readNext() {
        ssize_t count = 0;
        do {
            count = ::pread(m_destination.m_descriptor.get(), m_buffer.data(), m_buffer.size(), m_offset);
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            failLocally();
        }
        if (count == 0) {
            m_finished = true;
            return;
        }
        try {
            m_hash->add(std::span(m_buffer.data(), static_cast<std::size_t>(count)));
        } catch (const std::runtime_error&) {
            failLocally();
        }
        m_offset += count;
    }

    // Comparing the total read with the expected size again catches a file that grew or shrank
    // after the status checks. The digest is compared as text, so the expected one must be in
    // lowercase. A mismatch and a hashing error both end in the failure below. Call it once, after
    // isFinished() turns true.
    QuillmarkUpdateArtifactIdentity result() {
        try {
            if (m_offset == m_expectedBytes && lowercaseHexadecimal(m_hash->finish()) == m_expectedSHA256) {
                return m_identity;
            }
        } catch (const std::runtime_error&) {
        }
        failLocally();
    }

private:
    static std::unique_ptr<Sha256> newHash() {
        try {
            return std::make_unique<Sha256>();
        } catch (const std::runtime_error&) {
            failLocally();
        }
    }

    // Only a reference: the destination must outlive the validation. For the task variant, the
    // caller has to keep the destination alive until the awaitable has completed.
    const QuillmarkUpdateArtifactDestination& m_destination;
    std::int64_t m_expectedBytes;
    std::string m_expectedSHA256;
    std::unique_ptr<Sha256> m_hash;
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(hashingReadBytes);
    QuillmarkUpdateArtifactIdentity m_identity;
    std::int64_t m_offset = 0;
    bool m_finished = false;
};

QuillmarkUpdateArtifactIdentity
QuillmarkUpdateArtifactDestination::validatedIdentity(std::int64_t expectedBytes,
                                                      std::string_view expectedSHA256) const {
    Validation validation(*this, expectedBytes, expectedSHA256);
    while (!validation.isFinished()) {
        validation.readNext();
    }
    return validation.result();
}

// The digest is taken by value so that the coroutine owns it across suspensions; a view could
// dangle by the time it is read. The status checks run when the awaitable is first resumed, not
// when it is created.
boost::asio::awaitable<QuillmarkUpdateArtifactIdentity>
QuillmarkUpdateArtifactDestination::validatedIdentityInTask(std::int64_t expectedBytes,
                                                            std::string expectedSHA256) const {
    Validation validation(*this, expectedBytes, expectedSHA256);
    const auto executor = co_await boost::asio::this_coro::executor;
    while (!validation.isFinished()) {
        // Other work, and a cancellation of this task, get their turn between reads.
        co_await boost::asio::post(executor, boost::asio::use_awaitable);
        co_await checkCancellation();
        validation.readNext();
    }
    co_return validation.result();
}

} // namespace quillmark
