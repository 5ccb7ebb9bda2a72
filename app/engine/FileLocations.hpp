#pragma once

#include <filesystem>

namespace quillmark {

// The system's three fixed file locations. The engine and the model take a record of them whose
// default is the process-wide values, so tests can run in temporary folders.
struct FileLocations {
    // The Notification Center database folder the user must grant.
    std::filesystem::path expectedNotificationFolderURL;
    // Where the application keeps its own files.
    std::filesystem::path applicationSupportFolderURL;
    // The outbox database inside it.
    std::filesystem::path deliveryDatabaseURL;

    // The process-wide values, computed once on first use (any thread): fromEnvironment().
    static const FileLocations& standard();

    // The locations as the password database and the environment give them now.
    static FileLocations fromEnvironment();

    // The locations below a home folder and a data folder, as standard() lays them out.
    static FileLocations below(const std::filesystem::path& home, const std::filesystem::path& dataHome);

    friend bool operator==(const FileLocations&, const FileLocations&) = default;
};

// The real user's home (the password database, else $HOME), then
// "Library/Group Containers/group.com.apple.usernoted/db2".
const std::filesystem::path& expectedNotificationFolderURL();
// $XDG_DATA_HOME/Quillmark, or ~/.local/share/Quillmark ($HOME, else the password database's home).
const std::filesystem::path& applicationSupportFolderURL();
// applicationSupportFolderURL()/"delivery.sqlite3".
const std::filesystem::path& deliveryDatabaseURL();

} // namespace quillmark
