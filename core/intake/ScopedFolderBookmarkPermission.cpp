#include "intake/ScopedFolderBookmarkPermission.hpp"

#include "intake/ScopedFolderPermissionError.hpp"
#include "platform/FolderGrant.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quillmark {

namespace {

// Symbolic links resolved as far as the path exists, "." and ".." removed, no trailing separator.
std::filesystem::path normalized(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) {
        return folder.lexically_normal();
    }
    std::filesystem::path result = std::filesystem::weakly_canonical(absolute, error);
    if (error) {
        result = absolute.lexically_normal();
    }
    if (!result.has_filename() && result.has_relative_path()) {
        result = result.parent_path();
    }
    return result;
}

} // namespace

void ScopedFolderBookmarkPermission::validate(const std::filesystem::path& folder) const {
    const std::filesystem::path expected = normalized(expectedDirectory);
    const std::filesystem::path selected = normalized(folder);
    if (expected != selected) {
        throw ScopedFolderPermissionError::unexpectedSelection(expected.string(), selected.string());
    }
}

std::vector<std::uint8_t> ScopedFolderBookmarkPermission::makeBookmark(const std::filesystem::path& chosen) const {
    validate(chosen);
    // The bookmark names the folder as chosen; resolving follows the same path again.
    return FolderGrant::of(chosen).bytes();
}

ScopedFolderAccess ScopedFolderBookmarkPermission::resolve(std::span<const std::uint8_t> bookmark) const {
    const FolderGrant grant = FolderGrant::fromBytes(bookmark);

    struct stat status {};
    if (::stat(grant.path.c_str(), &status) != 0) {
        const int failure = errno;
        if (failure == ENOENT || failure == ENOTDIR) {
            throw ScopedFolderPermissionError::staleBookmark();
        }
        if (failure == EACCES || failure == EPERM) {
            throw ScopedFolderPermissionError::accessDenied();
        }
        throw std::system_error(failure, std::generic_category(), "stat " + grant.path.string());
    }
    if (!grant.isSameFolder(status.st_dev, status.st_ino)) {
        throw ScopedFolderPermissionError::staleBookmark();
    }

    const int descriptor = ::open(grant.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        throw ScopedFolderPermissionError::accessDenied();
    }
    ScopedFolderAccess access(normalized(grant.path), descriptor);

    // The folder may have been replaced between the look and the open; the open one decides.
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0) {
        throw std::system_error(errno, std::generic_category(), "fstat " + grant.path.string());
    }
    if (!grant.isSameFolder(opened.st_dev, opened.st_ino)) {
        throw ScopedFolderPermissionError::staleBookmark();
    }

    // A failure here closes the access just opened before the error leaves.
    validate(grant.path);
    return access;
}

} // namespace quillmark
