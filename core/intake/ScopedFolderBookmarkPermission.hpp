#pragma once

#include "intake/ScopedFolderAccess.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace quillmark {

// Turns the user's one choice of the expected folder into durable read-only bookmark bytes, and the
// bytes back into an open access. Any other folder is refused.
struct ScopedFolderBookmarkPermission {
    std::filesystem::path expectedDirectory;

    // Throws ScopedFolderPermissionError::unexpectedSelection unless the folder, once symbolic links
    // and "." and ".." components are resolved, is the expected one.
    void validate(const std::filesystem::path& folder) const;

    // Validates the chosen folder and returns bookmark bytes for it. A folder that cannot be read
    // or is no folder is a std::system_error.
    std::vector<std::uint8_t> makeBookmark(const std::filesystem::path& chosen) const;

    // Opens the bookmarked folder read-only. ScopedFolderPermissionError: staleBookmark when the
    // path no longer leads to the folder the bookmark was made for, accessDenied when it cannot be
    // opened for reading, unexpectedSelection when it is not the expected folder (the access just
    // opened is closed again). Bytes that are no bookmark are a std::system_error.
    ScopedFolderAccess resolve(std::span<const std::uint8_t> bookmark) const;
};

} // namespace quillmark
