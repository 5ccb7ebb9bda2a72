#pragma once

#include "platform/OwnedFileDescriptor.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace quillmark {

// What a file's status says about which file it is and what it is like now: device and inode
// name the file; size, link count, mode and status-change time change when it is altered.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::uint64_t linkCount = 0;
    std::uint32_t mode = 0;
    std::int64_t statusChangeSeconds = 0;
    std::int64_t statusChangeNanoseconds = 0;

    static FileIdentity of(const struct stat& status);

    bool isSameFile(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool isDirectory() const;
    bool isRegularFile() const;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The status of the entry at the path itself (a symbolic link is not followed); nothing when it
// cannot be read.
std::optional<FileIdentity> entryIdentity(const std::filesystem::path& path);

// The status behind an open descriptor; nothing when it cannot be read.
std::optional<FileIdentity> descriptorIdentity(int fd);

// The directory test: the entry at the path (not followed) is a directory owned by the effective
// user. Its status, or nothing.
std::optional<FileIdentity> ownedDirectoryIdentity(const std::filesystem::path& path);

// Opens the directory at the path read-only without following a symbolic link; it must be a
// directory owned by the effective user. Nothing when it is not or cannot be opened.
std::optional<OwnedFileDescriptor> openOwnedDirectory(const std::filesystem::path& path);

// The path without "." and ".." components and without a trailing separator, for comparing
// locations as written.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

} // namespace quillmark
