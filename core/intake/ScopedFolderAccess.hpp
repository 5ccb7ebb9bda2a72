#pragma once

#include <filesystem>

namespace quillmark {

// An open read-only grant to a folder: the folder is held open (O_RDONLY|O_DIRECTORY) for the whole
// life of the object, and destroying it closes the grant. Only resolving a bookmark makes one.
class ScopedFolderAccess {
public:
    ScopedFolderAccess(ScopedFolderAccess&& other) noexcept;
    ScopedFolderAccess& operator=(ScopedFolderAccess&& other) noexcept;
    ScopedFolderAccess(const ScopedFolderAccess&) = delete;
    ScopedFolderAccess& operator=(const ScopedFolderAccess&) = delete;
    ~ScopedFolderAccess();

    // The resolved folder (symbolic links resolved).
    const std::filesystem::path& directoryURL() const { return m_directoryURL; }
    // True for every object resolving made; false only once its grant was moved away.
    bool didStartAccessing() const { return m_descriptor >= 0; }
    // The open folder's file descriptor, owned by this object.
    int descriptor() const { return m_descriptor; }

private:
    friend struct ScopedFolderBookmarkPermission;
    ScopedFolderAccess(std::filesystem::path directoryURL, int descriptor);

    void close() noexcept;

    std::filesystem::path m_directoryURL;
    int m_descriptor;
};

} // namespace quillmark
