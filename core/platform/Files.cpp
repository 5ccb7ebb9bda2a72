/*
 * Reads and replaces whole files through POSIX calls and works out the user's home, config and
 * cache folders. A replacement goes through writeAll, a flush, a rename and flushFolder, in that
 * order, because each step relies on the one before being finished. Failures surface as
 * std::system_error, mostly built from errno by throwErrno. Descriptors opened here belong to an
 * OwnedFileDescriptor, while writeAll and readToEnd borrow theirs and leave it open.
 */
#include "platform/Files.hpp"

#include "platform/OwnedFileDescriptor.hpp"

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

// Takes its code from errno, so call it right after the failing call, before another can overwrite
// errno.
[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// The folder the variable names, or that folder below the home.
std::filesystem::path userFolder(const char* variable, const char* belowHome) {
    const char* configured = std::getenv(variable);
    // A relative value counts as unset, since the folder it names would change with the working
    // directory.
    if (configured != nullptr && *configured != '\0' && std::filesystem::path(configured).is_absolute()) {
        return configured;
    }
    return homeFolder() / belowHome;
}

} // namespace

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
        // write may take fewer bytes than asked: if 4096 of 10000 go out, the next call asks for
        // the 5904 left.
        written += static_cast<std::size_t>(count);
    }
}

std::vector<std::uint8_t> readToEnd(int fd, const std::filesystem::path& path) {
    std::vector<std::uint8_t> result;
    std::uint8_t buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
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

void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> data,
                         mode_t mode) {
    const std::filesystem::path folder = target.parent_path();
    // Same folder, because rename cannot move a file to another file system. mkostemp puts the
    // real name in place of the X's in this string, so later steps use it as it then stands.
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    OwnedFileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        throwErrno("create temporary file in", folder);
    }
    try {
        if (::fchmod(file.get(), mode) != 0) {
            throwErrno("fchmod", temporary);
        }
        writeAll(file.get(), data, temporary);
        if (::fsync(file.get()) != 0) {
            throwErrno("fsync", temporary);
        }
        // Closed by hand because the destructor would drop an error that close reports.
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
    // Outside the try block, as the temporary name is gone by now; if this throws, the target
    // already holds the new data.
    flushFolder(folder);
}

std::optional<std::vector<std::uint8_t>> readFileIfPresent(const std::filesystem::path& path) {
    OwnedFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwErrno("open", path);
    }
    return readToEnd(file.get(), path);
}

void flushFolder(const std::filesystem::path& folder) {
    OwnedFileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0) {
        throwErrno("open", folder);
    }
    if (::fsync(descriptor.get()) != 0) {
        throwErrno("fsync", folder);
    }
}

std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    // Returns its error code instead of setting errno. An unknown user gives 0 with a null result,
    // hence the fallback to ENOENT below.
    const int status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
    if (result == nullptr || entry.pw_dir == nullptr || *entry.pw_dir == '\0') {
        throw std::system_error(status != 0 ? status : ENOENT, std::generic_category(),
                                "home folder of the current user");
    }
    return entry.pw_dir;
}

std::filesystem::path userConfigFolder() {
    return userFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path userCacheFolder() {
    return userFolder("XDG_CACHE_HOME", ".cache");
}

} // namespace quillmark
