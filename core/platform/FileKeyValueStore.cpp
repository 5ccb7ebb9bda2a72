/*
 * Stores values as files, reaching each one through a descriptor of the checked folder, so that
 * replacing the folder's path midway cannot redirect an operation. Reading and removing take a
 * missing folder as a missing value, while writing creates the folder first. A write passes
 * through a temporary file that is flushed, closed and renamed, in that order, and the folder is
 * flushed last. System failures leave as std::system_error built from errno.
 */
#include "platform/FileKeyValueStore.hpp"

#include "platform/Files.hpp"
#include "platform/OwnedFileDescriptor.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quillmark {

namespace {

// Takes the cause from errno, so a check that fails without a failing system call must set errno
// before calling this.
[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

std::string randomSuffix() {
    static constexpr std::string_view letters = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::string suffix;
    for (int i = 0; i < 12; ++i) {
        suffix += letters[pick(random)];
    }
    return suffix;
}

// Only what the user owns, of the expected type (a regular file or a folder), is used.
void requireOwned(int fd, mode_t type, const std::filesystem::path& path) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        throwErrno("stat", path);
    }
    if ((status.st_mode & S_IFMT) != type) {
        errno = type == S_IFDIR ? ENOTDIR : EINVAL;
        throwErrno(type == S_IFDIR ? "not a folder:" : "not a regular file:", path);
    }
    if (status.st_uid != ::geteuid()) {
        errno = EPERM;
        throwErrno("not owned by the current user:", path);
    }
}

// The folder, checked; nothing when it does not exist.
std::optional<OwnedFileDescriptor> openFolder(const std::filesystem::path& folderPath) {
    OwnedFileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        if (errno == ELOOP) {
            errno = ENOTDIR;
            throwErrno("a symbolic link, not a folder:", folderPath);
        }
        throwErrno("open", folderPath);
    }
    requireOwned(folder.get(), S_IFDIR, folderPath);
    return folder;
}

// The folder, created when missing, checked and made private.
OwnedFileDescriptor prepareFolder(const std::filesystem::path& folderPath) {
    if (folderPath.has_parent_path()) {
        // Missing parents get the default permissions; only the last folder is created and kept
        // private.
        std::filesystem::create_directories(folderPath.parent_path());
    }
    const bool created = ::mkdir(folderPath.c_str(), S_IRWXU) == 0;
    // An existing entry is accepted here whatever it is, because openFolder then checks its type
    // and owner.
    if (!created && errno != EEXIST) {
        throwErrno("mkdir", folderPath);
    }
    auto folder = openFolder(folderPath);
    // For a writer a folder that vanished since mkdir is an error, unlike for a reader, since
    // there is nowhere to put the value.
    if (!folder) {
        errno = ENOENT;
        throwErrno("open", folderPath);
    }
    // The umask may have taken rights away, never added any; set exactly 0700 anyway, on the
    // folder that was checked.
    struct stat status {};
    if (::fstat(folder->get(), &status) != 0) {
        throwErrno("stat", folderPath);
    }
    // The mask also covers the set-id and sticky bits, so a folder at 0755 and one that inherited
    // set-group-ID as 02700 are both brought to 0700.
    if ((status.st_mode & 07777) != S_IRWXU && ::fchmod(folder->get(), S_IRWXU) != 0) {
        throwErrno("chmod", folderPath);
    }
    return std::move(*folder);
}

// Flushing a file does not flush its directory entry; without this a rename or removal could be
// undone by a crash.
void flushFolder(int folder, const std::filesystem::path& folderPath) {
    if (::fsync(folder) != 0) {
        throwErrno("fsync", folderPath);
    }
}

} // namespace

FileKeyValueStore::FileKeyValueStore(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::filesystem::path FileKeyValueStore::defaultFolder() {
    return userConfigFolder() / "quillmark";
}

std::optional<std::vector<std::uint8_t>> FileKeyValueStore::data(std::string_view key) const {
    requireValidKey(key);
    const auto folder = openFolder(m_folder);
    if (!folder) {
        return std::nullopt;
    }
    // Used only in error messages; the file itself is opened relative to the folder's descriptor.
    const std::filesystem::path path = m_folder / key;
    // Without following a link, and without blocking on a FIFO or a device; what opens is checked
    // before a byte is read.
    OwnedFileDescriptor file(::openat(folder->get(), std::string(key).c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        if (errno == ELOOP) {
            errno = EINVAL;
            throwErrno("a symbolic link, not a value:", path);
        }
        throwErrno("open", path);
    }
    requireOwned(file.get(), S_IFREG, path);
    return readToEnd(file.get(), path);
}

void FileKeyValueStore::setData(std::span<const std::uint8_t> data, std::string_view key) {
    requireValidKey(key);
    const OwnedFileDescriptor folder = prepareFolder(m_folder);
    const std::string name(key);
    const std::filesystem::path target = m_folder / name;
    // Keys never hold a dot, so the temporary name cannot be another key's file.
    std::string temporaryName;
    OwnedFileDescriptor file(-1);
    for (int attempt = 0; attempt < 8 && file.get() < 0; ++attempt) {
        // The key "token" gives ".token." followed by twelve random characters. O_EXCL makes the
        // open fail if that name exists, so no other writer's temporary file is reused.
        temporaryName = "." + name + "." + randomSuffix();
        file =
            OwnedFileDescriptor(::openat(folder.get(), temporaryName.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
        // Only a name clash is worth another try with a new suffix; any other failure ends the
        // loop at once.
        if (file.get() < 0 && errno != EEXIST) {
            break;
        }
    }
    const std::filesystem::path temporary = m_folder / temporaryName;
    if (file.get() < 0) {
        throwErrno("create temporary file in", m_folder);
    }
    try {
        // The mode given to openat is reduced by the umask, so the exact 0600 is set here.
        if (::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0) {
            throwErrno("fchmod", temporary);
        }
        writeAll(file.get(), data, temporary);
        // The contents must reach the disk before the rename, or a crash could leave the key
        // naming an incomplete file after the old value is gone.
        if (::fsync(file.get()) != 0) {
            throwErrno("fsync", temporary);
        }
        // Closed explicitly because a late write error may surface only here, while the old value
        // is still in place.
        if (file.close() != 0) {
            throwErrno("close", temporary);
        }
        if (::renameat(folder.get(), temporaryName.c_str(), folder.get(), name.c_str()) != 0) {
            throwErrno("rename to", target);
        }
    } catch (...) {
        ::unlinkat(folder.get(), temporaryName.c_str(), 0);
        // The exception already holds its error code, so the outcome of the cleanup above cannot
        // change what the caller sees.
        throw;
    }
    // Outside the try block because the temporary name no longer exists after the rename, so there
    // is nothing left to clean up.
    flushFolder(folder.get(), m_folder);
}

void FileKeyValueStore::removeValue(std::string_view key) {
    requireValidKey(key);
    const auto folder = openFolder(m_folder);
    if (!folder) {
        return;
    }
    const std::filesystem::path path = m_folder / key;
    if (::unlinkat(folder->get(), std::string(key).c_str(), 0) != 0) {
        // A value that is already gone counts as removed, and as the folder did not change it
        // needs no flush.
        if (errno == ENOENT) {
            return;
        }
        throwErrno("unlink", path);
    }
    flushFolder(folder->get(), m_folder);
}

} // namespace quillmark
