#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <sys/types.h>
#include <vector>

namespace quillmark {

// Replaces the file at `target` so that a reader sees either the old contents or the new ones: the
// data go to a temporary file (".<name>.XXXXXX") in the same folder, which gets `mode`, is flushed
// and renamed over the target; the folder is flushed afterwards. The folder must exist. A failure
// before the rename removes the temporary file and leaves the old contents; failures are thrown as
// std::system_error.
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> data, mode_t mode);

// The whole contents of a file, or nothing when no file exists there. Other failures are thrown as
// std::system_error.
std::optional<std::vector<std::uint8_t>> readFileIfPresent(const std::filesystem::path& path);

// Writes all of `data` to an open file, or reads an open file to its end; failures are thrown as
// std::system_error naming `path`.
void writeAll(int fd, std::span<const std::uint8_t> data, const std::filesystem::path& path);
std::vector<std::uint8_t> readToEnd(int fd, const std::filesystem::path& path);

// Flushes a folder's entries (after a rename or an unlink in it).
void flushFolder(const std::filesystem::path& folder);

// $HOME, or the password database's home of the real user when that variable is unset or empty.
// Throws std::system_error when neither names one.
std::filesystem::path homeFolder();

// $XDG_CONFIG_HOME, or ~/.config when that variable is unset, empty or not an absolute path.
std::filesystem::path userConfigFolder();

// $XDG_CACHE_HOME, or ~/.cache when that variable is unset, empty or not an absolute path.
std::filesystem::path userCacheFolder();

} // namespace quillmark
