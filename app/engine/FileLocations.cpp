#include "engine/FileLocations.hpp"

#include "platform/Files.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace quillmark {

namespace {

// Unset and empty variables both give an empty path.
std::filesystem::path environmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return {};
    }
    return value;
}

// The password database names the real home even when $HOME points elsewhere.
std::filesystem::path realHomeDirectory() {
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr &&
                                                  *entry->pw_dir != '\0') {
        // Copied into a path at once, because a later password lookup may overwrite the entry.
        return entry->pw_dir;
    }
    return environmentPath("HOME");
}

std::filesystem::path dataHomeDirectory() {
    const std::filesystem::path configured = environmentPath("XDG_DATA_HOME");
    if (configured.is_absolute()) {
        return configured;
    }
    // Without $HOME, the password database's home: never a folder below the working directory.
    return homeFolder() / ".local" / "share";
}

} // namespace

FileLocations FileLocations::fromEnvironment() {
    return below(realHomeDirectory(), dataHomeDirectory());
}

FileLocations FileLocations::below(const std::filesystem::path& home, const std::filesystem::path& dataHome) {
    FileLocations locations;
    locations.expectedNotificationFolderURL =
        home / "Library" / "Group Containers" / "group.com.apple.usernoted" / "db2";
    locations.applicationSupportFolderURL = dataHome / "Quillmark";
    locations.deliveryDatabaseURL = locations.applicationSupportFolderURL / "delivery.sqlite3";
    return locations;
}

const FileLocations& FileLocations::standard() {
    // A function-local static: computed once, thread-safe.
    static const FileLocations locations = fromEnvironment();
    return locations;
}

const std::filesystem::path& expectedNotificationFolderURL() {
    return FileLocations::standard().expectedNotificationFolderURL;
}

const std::filesystem::path& applicationSupportFolderURL() {
    return FileLocations::standard().applicationSupportFolderURL;
}

const std::filesystem::path& deliveryDatabaseURL() {
    return FileLocations::standard().deliveryDatabaseURL;
}

} // namespace quillmark
