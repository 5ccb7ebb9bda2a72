#include "platform/FileKeyValueStore.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmark {

namespace {

[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    // Closes now so that a failing close is seen (on some file systems it reports a lost write).
    int close() {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    const int status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
    if (result == nullptr || entry.pw_dir == nullptr || *entry.pw_dir == '\0') {
        throw std::system_error(status != 0 ? status : ENOENT, std::generic_category(),
                                "home folder of the current user");
    }
    return entry.pw_dir;
}

void writeAll(int fd, std::span<const std::uint8_t> data, const std::filesystem::path& path) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t count = ::write(fd, data.data() + written, data.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("write", path);
        }
        written += static_cast<std::size_t>(count);
    }
}

} // namespace

FileKeyValueStore::FileKeyValueStore(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::filesystem::path FileKeyValueStore::defaultFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config != '\0' && std::filesystem::path(config).is_absolute()) {
        return std::filesystem::path(config) / "quillmark";
    }
    return homeFolder() / ".config" / "quillmark";
}

std::optional<std::vector<std::uint8_t>> FileKeyValueStore::data(std::string_view key) const {
    requireValidKey(key);
    const std::filesystem::path path = m_folder / key;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwErrno("open", path);
    }
    std::vector<std::uint8_t> result;
    std::uint8_t buffer[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("read", path);
        }
        if (count == 0) {
            return result;
        }
        result.insert(result.end(), buffer, buffer + count);
    }
}

void FileKeyValueStore::setData(std::span<const std::uint8_t> data, std::string_view key) {
    requireValidKey(key);
    prepareFolder();
    const std::filesystem::path target = m_folder / key;
    // Keys never hold a dot, so the temporary name cannot be another key's file.
    std::string temporary = (m_folder / ("." + std::string(key) + ".XXXXXX")).string();
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        throwErrno("create temporary file in", m_folder);
    }
    try {
        if (::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0) {
            throwErrno("fchmod", temporary);
        }
        writeAll(file.get(), data, temporary);
        if (::fsync(file.get()) != 0) {
            throwErrno("fsync", temporary);
        }
        if (file.close() != 0) {
            throwErrno("close", temporary);
        }
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            throwErrno("rename to", target);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    flushFolder();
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
    flushFolder();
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

void FileKeyValueStore::flushFolder() const {
    Descriptor folder(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        throwErrno("open", m_folder);
    }
    if (::fsync(folder.get()) != 0) {
        throwErrno("fsync", m_folder);
    }
}

} // namespace quillmark
