/*
 * Takes snapshots of file status by path or by open descriptor, and tests that a directory belongs
 * to the effective user. The path functions use lstat, so they describe a symbolic link itself and
 * not its target. Both directory functions share one ownership test, while standardizedPath works
 * on the text of a path alone and never touches the disk.
 */
#include "platform/FileIdentity.hpp"

#include <fcntl.h>

namespace quillmark {

FileIdentity FileIdentity::of(const struct stat& status) {
    FileIdentity identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.linkCount = status.st_nlink;
    identity.mode = status.st_mode;
    identity.statusChangeSeconds = status.st_ctim.tv_sec;
    identity.statusChangeNanoseconds = status.st_ctim.tv_nsec;
    return identity;
}

bool FileIdentity::isDirectory() const {
    return S_ISDIR(mode);
}

bool FileIdentity::isRegularFile() const {
    return S_ISREG(mode);
}

namespace {

std::optional<FileIdentity> ownedDirectory(const struct stat& status) {
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    return FileIdentity::of(status);
}

} // namespace

std::optional<FileIdentity> entryIdentity(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity::of(status);
}

std::optional<FileIdentity> descriptorIdentity(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity::of(status);
}

std::optional<FileIdentity> ownedDirectoryIdentity(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return ownedDirectory(status);
}

std::optional<OwnedFileDescriptor> openOwnedDirectory(const std::filesystem::path& path) {
    OwnedFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    // The status comes from the open descriptor, so the directory that was tested is the one the
    // caller gets, even if the path is replaced meanwhile. On failure the descriptor is given up
    // with the local object.
    if (!fd.isOpen() || ::fstat(fd.get(), &status) != 0 || !ownedDirectory(status)) {
        return std::nullopt;
    }
    return fd;
}

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    // Normalizing keeps a trailing separator, which shows as an empty file name: "/a/./b/" becomes
    // "/a/b/", and its parent path is "/a/b". The root also has no file name but must stay as it
    // is.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

} // namespace quillmark
