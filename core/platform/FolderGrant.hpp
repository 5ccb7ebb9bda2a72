#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace quillmark {

// The durable record of a folder the user granted: its path and the identity (device and inode) of
// the folder the path led to when it was granted. Its bytes are versioned so that a later format
// can still tell old records apart.
struct FolderGrant {
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // The record of the folder the path leads to now (symbolic links followed). A path that cannot
    // be read or is no folder is a std::system_error.
    static FolderGrant of(const std::filesystem::path& folder);

    std::vector<std::uint8_t> bytes() const;
    // Bytes that are no record of ours are a std::system_error (invalid argument).
    static FolderGrant fromBytes(std::span<const std::uint8_t> record);

    // Whether a file's status names the same folder.
    bool isSameFolder(std::uint64_t otherDevice, std::uint64_t otherInode) const {
        return device == otherDevice && inode == otherInode;
    }

    friend bool operator==(const FolderGrant&, const FolderGrant&) = default;
};

} // namespace quillmark
