#pragma once

#include "platform/KeyValueStore.hpp"

#include <filesystem>

namespace quillmark {

// One file per key in a private folder (0700), the key as the file name, each file 0600. A write
// goes to a temporary file in the same folder, which is flushed and then renamed over the old
// one, so a reader sees either the old value or the new one and a failed write keeps the old.
// The folder is created on the first write. Only a real folder and regular files that the user
// owns are used: a symbolic link (for the folder or a key), a FIFO, a device or something owned
// by another user throws std::system_error, and nothing is read through it, blocked on or
// changed.
class FileKeyValueStore final : public KeyValueStore {
public:
    explicit FileKeyValueStore(std::filesystem::path folder);

    // $XDG_CONFIG_HOME/quillmark, or ~/.config/quillmark when that variable is unset, empty or
    // not an absolute path.
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const { return m_folder; }

    std::optional<std::vector<std::uint8_t>> data(std::string_view key) const override;
    // Once the new file has been renamed into place the value stands; a failure to flush the
    // folder after that is still thrown.
    void setData(std::span<const std::uint8_t> data, std::string_view key) override;
    void removeValue(std::string_view key) override;

private:
    std::filesystem::path m_folder;
};

} // namespace quillmark
