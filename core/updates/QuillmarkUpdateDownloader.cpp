/*
 * Downloads an offered update image into a fresh private folder and returns it once its size,
 * SHA-256 digest, download mark and signature have passed. The offer is checked before any disk or
 * network use; then the root is prepared, a folder with a random UUID name is made and the
 * transport streams into a pinned destination. The digest is checked again before and after
 * marking and before and after signature checking, so a swap around either step is noticed. A
 * failure or cancellation after the destination step begins removes the folder, and a separate
 * sweep clears leftovers, both recognising folders by their UUID names.
 */
#include "updates/QuillmarkUpdateDownloader.hpp"

#include "delivery/TopicGenerator.hpp"
#include "platform/FileIdentity.hpp"
#include "platform/Files.hpp"
#include "platform/Uuid.hpp"
#include "platform/async/Cancellation.hpp"
#include "platform/async/CancellationError.hpp"
#include "updates/QuillmarkUpdateChecker.hpp"
#include "updates/QuillmarkUpdateRules.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace quillmark {

namespace {

using Kind = QuillmarkUpdateDownloadError::Kind;

[[noreturn]] void fail(Kind kind) {
    throw QuillmarkUpdateDownloadError(kind);
}

// Everything about the offer and the timeout is checked before the disk or the network is touched.
bool isDownloadable(const QuillmarkAvailableUpdate& release, double timeout) {
    const bool timeoutIsValid = timeout > 0.0 && timeout <= 60.0; // false for NaN
    const auto& url = release.downloadURL;
    // The address must end in exactly the offered name: for "App-2.dmg" the encoded path has to be
    // "/downloads/App-2.dmg", so a percent-encoded spelling or an extra folder level is refused.
    // The name later becomes one path component inside the download folder, hence the 255-byte
    // limit and the name check.
    return timeoutIsValid && release.artifactBytes >= 1 &&
           release.artifactBytes <= QuillmarkUpdateChecker::maximumArtifactBytes &&
           release.artifactFilename.size() <= 255 && isValidArtifactFilename(release.artifactFilename) &&
           isValidSiteURL(url) && url.encoded_path() == "/downloads/" + release.artifactFilename &&
           isLowercaseSHA256Digest(release.artifactSHA256);
}

// Opens the folder without following a link; it must be a directory of ours. When tightening, its
// mode becomes 0700. Its status afterwards.
FileIdentity openedDirectoryIdentity(const std::filesystem::path& path, bool tightening) {
    // The mode change and the status below both go through this one descriptor, so replacing the
    // path in between cannot redirect them to another folder.
    auto fd = openOwnedDirectory(path);
    if (!fd || (tightening && ::fchmod(fd->get(), 0700) != 0)) {
        fail(Kind::localFileFailure);
    }
    // Read after fchmod, so the returned status already reflects the new mode.
    const auto identity = descriptorIdentity(fd->get());
    if (!identity) {
        fail(Kind::localFileFailure);
    }
    return *identity;
}

// Makes the folder (mode 0700) unless it exists; either way it must be a directory of ours, and
// its mode is set to 0700.
FileIdentity ensurePrivateDirectory(const std::filesystem::path& path) {
    struct stat status {};
    // lstat reports a symbolic link itself, so a dangling link counts as present and goes to the
    // ownership check instead of being taken for a missing folder.
    if (::lstat(path.c_str(), &status) == 0) {
        if (!ownedDirectoryIdentity(path)) {
            fail(Kind::localFileFailure);
        }
    } else if (errno == ENOENT) {
        // Creates one level only: the parent must already be a directory of ours. The comparison
        // with the path itself catches the file system root, which is its own parent.
        const auto parent = path.parent_path();
        if (parent == path || !ownedDirectoryIdentity(parent)) {
            fail(Kind::localFileFailure);
        }
        // EEXIST means something else created the name since lstat; that is accepted here because
        // the check below judges whatever is there now.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            fail(Kind::localFileFailure);
        }
        if (!ownedDirectoryIdentity(path)) {
            fail(Kind::localFileFailure);
        }
    } else {
        fail(Kind::localFileFailure);
    }
    return openedDirectoryIdentity(path, true);
}

// False also when the folder is gone or no longer ours. Callers repeat this just before acting on
// a path, since the recorded status alone says nothing about what the path names now.
bool isStillSameDirectory(const std::filesystem::path& path, const FileIdentity& recorded) {
    const auto now = ownedDirectoryIdentity(path);
    return now && now->isSameFile(recorded);
}

// The root's status once it and its parent exist as private folders of ours.
FileIdentity prepareRoot(const std::filesystem::path& rootURL) {
    // The empty path that defaultTemporaryRoot() gives without a home is not absolute and ends
    // here.
    if (!rootURL.is_absolute()) {
        fail(Kind::localFileFailure);
    }
    // The default root ends in a separator, and parent_path() of such a path yields the folder
    // itself, so the parent is taken from the standardized form.
    const auto root = standardizedPath(rootURL);
    const auto parent = root.parent_path();
    // The default root gets two extra steps: its missing cache folder is created, and an existing
    // parent is tightened to 0700. With a caller's own root, an existing parent keeps its mode.
    const bool isDefaultRoot = root == standardizedPath(QuillmarkUpdateDownloader::defaultTemporaryRoot());
    struct stat status {};
    if (isDefaultRoot && ::lstat(parent.parent_path().c_str(), &status) != 0 && errno == ENOENT) {
        // A fresh account may have no cache folder yet; it is the user's, made as the base
        // directory rules say (0700), and checked as any parent below.
        if (::mkdir(parent.parent_path().c_str(), 0700) != 0 && errno != EEXIST) {
            fail(Kind::localFileFailure);
        }
    }
    FileIdentity parentIdentity;
    if (::lstat(parent.c_str(), &status) != 0 && errno == ENOENT) {
        parentIdentity = ensurePrivateDirectory(parent);
    } else {
        const auto present = ownedDirectoryIdentity(parent);
        if (!present) {
            fail(Kind::localFileFailure);
        }
        parentIdentity = *present;
        if (isDefaultRoot) {
            openedDirectoryIdentity(parent, true);
        }
    }
    const FileIdentity rootIdentity = ensurePrivateDirectory(root);
    // Confirms that the parent was not exchanged while the root was being created or tightened
    // inside it.
    if (!isStillSameDirectory(parent, parentIdentity)) {
        fail(Kind::localFileFailure);
    }
    return rootIdentity;
}

// Parsing and printing must give the same text back, so a UUID in another letter case or form than
// uuidString() writes is refused. This keeps the recursive removals to names that downloads here
// produce.
bool isCanonicalUUIDName(const std::string& name) {
    const auto uuid = Uuid::fromString(name);
    return uuid && uuid->uuidString() == name;
}

// Removes a download folder after a failure, only while it is still one of ours directly below the
// pinned root; what cannot be removed stays for the next sweep.
void removeDownloadFolder(const std::filesystem::path& folder, const std::filesystem::path& root,
                          const FileIdentity& recordedRoot) {
    const auto standardFolder = standardizedPath(folder);
    if (standardFolder.parent_path() != standardizedPath(root) ||
        !isCanonicalUUIDName(standardFolder.filename().string()) ||
        !isStillSameDirectory(root, recordedRoot) || !ownedDirectoryIdentity(folder)) {
        return;
    }
    std::error_code ignored;
    // Errors are dropped so that the failure which led here stays the one reported.
    std::filesystem::remove_all(folder, ignored);
}

// Parameters are taken by value because the coroutine frame must own them across suspensions; the
// caller's downloader may be gone by then.
boost::asio::awaitable<QuillmarkVerifiedUpdateArtifact>
performDownload(QuillmarkUpdateDownloader downloader, QuillmarkAvailableUpdate release, double timeout) {
    if (!isDownloadable(release, timeout) || !downloader.transport || !downloader.quarantiner ||
        !downloader.signatureVerifier) {
        fail(Kind::invalidRelease);
    }
    const auto root = downloader.temporaryRoot.value_or(QuillmarkUpdateDownloader::defaultTemporaryRoot());
    const FileIdentity rootIdentity = prepareRoot(root);

    std::filesystem::path folder;
    try {
        std::array<std::uint8_t, 16> random{};
        const auto bytes = TopicGenerator::systemRandomBytes(random.size());
        std::copy(bytes.begin(), bytes.end(), random.begin());
        folder = root / Uuid::version4(random).uuidString();
    } catch (const std::exception&) {
        fail(Kind::localFileFailure);
    }
    const auto file = folder / release.artifactFilename;
    // An existing folder is a failure here, unlike in ensurePrivateDirectory: each download needs
    // a folder nobody has used before.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        fail(Kind::localFileFailure);
    }
    // A folder that is not ours any more is left for the next sweep.
    if (!isStillSameDirectory(root, rootIdentity) || !ownedDirectoryIdentity(folder)) {
        fail(Kind::localFileFailure);
    }

    try {
        const auto destination = QuillmarkUpdateArtifactDestination::create(file, folder, root, rootIdentity);

        HttpRequest request;
        request.method = "GET";
        request.url = release.downloadURL;
        request.headers = {{"Accept", "application/x-apple-diskimage"}, {"Cache-Control", "no-cache"}};
        request.timeout = std::chrono::duration<double>(timeout);

        QuillmarkUpdateArtifactHTTPResponse response;
        try {
            // The expected size doubles as the transport's cap, so a longer body cannot fill the
            // disk.
            auto transfer =
                downloader.transport->download(std::move(request), destination, release.artifactBytes);
            response = co_await std::move(transfer);
        } catch (const CancellationError&) {
            throw;
        } catch (const QuillmarkUpdateDownloadError&) {
            throw;
        } catch (...) {
            fail(Kind::transportFailure);
        }
        co_await checkCancellation();
        // Status is judged before address and size, so a 404 with a short body is reported as the
        // status and not as sizeMismatch.
        if (response.statusCode != 200) {
            throw QuillmarkUpdateDownloadError::httpStatus(response.statusCode);
        }
        // Compares the exact text, so a redirect to a different address fails even within the same
        // site.
        if (response.finalURL.buffer() != release.downloadURL.buffer()) {
            fail(Kind::redirectedResponse);
        }
        if (response.bytesWritten != release.artifactBytes) {
            fail(Kind::sizeMismatch);
        }
        co_await checkCancellation();

        const auto bytes = release.artifactBytes;
        const auto digest = release.artifactSHA256;
        try {
            // The returned identity is not needed, only the check. Whatever goes wrong, including
            // a localFileFailure from a swapped file, is reported as hashMismatch.
            co_await destination->validatedIdentityInTask(bytes, digest);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            fail(Kind::hashMismatch);
        }
        co_await checkCancellation();

        try {
            const auto before = co_await destination->validatedIdentityInTask(bytes, digest);
            downloader.quarantiner->quarantine(file, release.downloadURL);
            const auto after = co_await destination->validatedIdentityInTask(bytes, digest);
            // Marking the file changes its own status; the folders must not change.
            if (before.directory != after.directory || before.root != after.root) {
                fail(Kind::quarantineFailure);
            }
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            fail(Kind::quarantineFailure);
        }
        co_await checkCancellation();

        try {
            const auto before = co_await destination->validatedIdentityInTask(bytes, digest);
            downloader.signatureVerifier->verifySignature(file);
            const auto after = co_await destination->validatedIdentityInTask(bytes, digest);
            // Verification should only read, so here the file's identity must match too, not just
            // the folders' as after marking.
            if (before != after) {
                fail(Kind::signatureValidationFailed);
            }
        } catch (const CancellationError&) {
            throw;
        } catch (const QuillmarkUpdateDownloadError& error) {
            // This kind concerns the running application rather than the image, so it passes
            // unchanged; other download errors, including those from the two validations, become
            // signatureValidationFailed.
            if (error.kind() == Kind::runningSignatureUnavailable) {
                throw;
            }
            fail(Kind::signatureValidationFailed);
        } catch (...) {
            fail(Kind::signatureValidationFailed);
        }
        co_await checkCancellation();

        // The destination travels with the result, keeping its descriptors open so the holder can
        // validate the file again later.
        co_return QuillmarkVerifiedUpdateArtifact{release, file, destination};
    } catch (...) {
        // Cancellation passes through here as well. The cleanup is synchronous because a handler
        // cannot contain co_await.
        removeDownloadFolder(folder, root, rootIdentity);
        throw;
    }
}

} // namespace

std::filesystem::path QuillmarkUpdateDownloader::defaultTemporaryRoot() {
    try {
        // A cache folder the user has made a link to another disk is followed here, once, so the
        // checks below it see real folders.
        std::filesystem::path cache = userCacheFolder();
        std::error_code error;
        // When the cache folder does not exist yet, canonical fails and the plain path is kept;
        // prepareRoot creates the folder later.
        if (auto real = std::filesystem::canonical(cache, error); !error) {
            cache = std::move(real);
        }
        return cache / "Quillmark" / "Verified Updates" / "";
    } catch (const std::system_error&) {
        // No home to put it in: an empty path, which preparing refuses and the sweep skips.
        return {};
    }
}

boost::asio::awaitable<QuillmarkVerifiedUpdateArtifact>
QuillmarkUpdateDownloader::download(QuillmarkAvailableUpdate release, double timeout) const {
    return performDownload(*this, std::move(release), timeout);
}

// Sweeps without reporting anything. Entries in keeping must be the download folders themselves:
// listing /r/<UUID>/a.dmg does not protect /r/<UUID>, and a running download's folder is removed
// unless it is listed.
void QuillmarkUpdateDownloader::removeStaleArtifacts(const std::filesystem::path& rootURL,
                                                     const std::set<std::filesystem::path>& keeping) {
    if (!rootURL.is_absolute()) {
        return;
    }
    const auto root = standardizedPath(rootURL);
    const auto parent = root.parent_path();
    const auto parentIdentity = ownedDirectoryIdentity(parent);
    const auto rootIdentity = ownedDirectoryIdentity(root);
    if (!parentIdentity || !rootIdentity) {
        return;
    }
    std::set<std::filesystem::path> kept;
    for (const auto& path : keeping) {
        kept.insert(standardizedPath(path));
    }
    std::error_code error;
    for (std::filesystem::directory_iterator entry(root, error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const auto path = standardizedPath(entry->path());
        const std::string name = path.filename().string();
        // Both folder identities are compared again for each entry, so the sweep stops deleting as
        // soon as the root or its parent is exchanged midway.
        if (name.starts_with('.') || kept.contains(path) || !isCanonicalUUIDName(name) ||
            path.parent_path() != root || !isStillSameDirectory(parent, *parentIdentity) ||
            !isStillSameDirectory(root, *rootIdentity) || !ownedDirectoryIdentity(path)) {
            continue;
        }
        // A separate error code, because sharing the loop's would let one folder that cannot be
        // removed end the sweep.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

} // namespace quillmark
