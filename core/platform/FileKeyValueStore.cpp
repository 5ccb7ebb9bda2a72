#include "platform/FileKeyValueStore.hpp"

#include "platform/Files.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmark {

namespace {

[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

} // namespace

FileKeyValueStore::FileKeyValueStore(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::filesystem::path FileKeyValueStore::defaultFolder() {
    return userConfigFolder() / "quillmark";
}

std::optional<std::vector<std::uint8_t>> FileKeyValueStore::data(std::string_view key) const {
    requireValidKey(key);
    return readFileIfPresent(m_folder / key);
}

void FileKeyValueStore::setData(std::span<const std::uint8_t> data, std::string_view key) {
    requireValidKey(key);
    prepareFolder();
    // Keys never hold a dot, so the temporary name cannot be another key's file.
    writeFileAtomically(m_folder / key, data, S_IRUSR | S_IWUSR);
}

void FileKeyValueStore::removeValue(std::string_view key) {
    requireValidKey(key);
    const std::filesystem::path path = m_folder / key;
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throwErrno("unlink", path);
    }
    flushFolder(m_folder);
}

void FileKeyValueStore::prepareFolder() const {
    if (m_folder.has_parent_path()) {
        std::filesystem::create_directories(m_folder.parent_path());
    }
    if (::mkdir(m_folder.c_str(), S_IRWXU) == 0) {
        // The umask may have taken rights away, never added any; set exactly 0700 anyway.
        if (::chmod(m_folder.c_str(), S_IRWXU) != 0) {
            throwErrno("chmod", m_folder);
        }
        return;
    }
    if (errno != EEXIST) {
        throwErrno("mkdir", m_folder);
    }
    struct stat status {};
    if (::stat(m_folder.c_str(), &status) != 0) {
        throwErrno("stat", m_folder);
    }
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        throwErrno("not a folder:", m_folder);
    }
    if ((status.st_mode & 07777) != S_IRWXU && ::chmod(m_folder.c_str(), S_IRWXU) != 0) {
        throwErrno("chmod", m_folder);
    }
}

} // namespace quillmark
