/*
 * Checks the desktop entry that starts the program at login: how it is written, how its status is
 * read back from the file, and how the executable path is quoted. The fixture points the service
 * at an autostart folder inside a temporary directory, and tests either register through the
 * service or write an entry by hand and ask for the status. The status follows the file's present
 * contents, so changes made outside the service count. The last test uses the default constructor,
 * which takes its folder from the environment.
 */
#include "model/XdgAutostartLoginItemService.hpp"
#include "support/TemporaryDirectory.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillmark {
namespace {

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void write(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

class XdgAutostartLoginItem : public ::testing::Test {
protected:
    testing::TemporaryDirectory config;
    // Only a path: the folder doesn't exist yet, so registering has to create it. The order of the
    // members matters, as this one is built from config and the service from this one.
    std::filesystem::path folder = config / "autostart";
    XdgAutostartLoginItemService service{folder, "/opt/Quillmark/bin/quillmark"};
};

TEST_F(XdgAutostartLoginItem, registerWritesAnEnabledEntryNamingTheExecutable) {
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
    service.registerItem();
    EXPECT_EQ(service.status(), LoginItemStatus::enabled);
    EXPECT_EQ(service.entryPath(), folder / "quillmark.desktop");
    const std::string entry = contentsOf(service.entryPath());
    // Searching backwards from position 0 can only match at the start, so this means "begins
    // with".
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    // The line breaks on both sides make these whole-line matches, so a longer key or value that
    // contains the text doesn't pass.
    for (const char* line : {"\nType=Application\n", "\nName=Quillmark\n", "\nExec=\"/opt/Quillmark/bin/quillmark\"\n",
                             "\nHidden=false\n", "\nX-GNOME-Autostart-enabled=true\n", "\nTerminal=false\n"}) {
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    }
    struct stat status {};
    ASSERT_EQ(::stat(service.entryPath().c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may write, everyone
    // may read.
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    // Nothing but the entry is left in the folder (the temporary file was renamed).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

    // Registering twice is allowed and leaves the item enabled.
    service.registerItem();
    EXPECT_EQ(service.status(), LoginItemStatus::enabled);
    service.unregisterItem();
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(std::filesystem::exists(service.entryPath()));
    service.unregisterItem();  // nothing to remove is no error
}

TEST_F(XdgAutostartLoginItem, enabledExactlyWhenPresentAndNeitherHiddenNorSwitchedOff) {
    // The write helper doesn't create folders, and nothing has been registered here that would.
    std::filesystem::create_directories(folder);
    // A missing key counts as not hidden and not switched off, and spaces around "=" don't matter.
    const std::pair<const char*, LoginItemStatus> cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=quillmark\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=quillmark\nHidden=true\n", LoginItemStatus::disabled},
        {"[Desktop Entry]\nExec=quillmark\nHidden = true\n", LoginItemStatus::disabled},
        {"[Desktop Entry]\nExec=quillmark\nHidden=false\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=quillmark\nX-GNOME-Autostart-enabled=false\n", LoginItemStatus::disabled},
        {"# comment\n[Desktop Entry]\nExec=quillmark\nX-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled},
        // An action group's keys are not the entry's.
        {"[Desktop Entry]\nExec=quillmark\n[Desktop Action quit]\nHidden=true\n", LoginItemStatus::enabled},
    };
    for (const auto& [contents, expected] : cases) {
        write(service.entryPath(), contents);
        EXPECT_EQ(service.status(), expected) << contents;
    }
    // Registering over a hidden entry enables it again.
    write(service.entryPath(), "[Desktop Entry]\nExec=quillmark\nHidden=true\n");
    service.registerItem();
    EXPECT_EQ(service.status(), LoginItemStatus::enabled);
}

// Two layers of escaping add up. Quoting puts a backslash before a dollar sign, backtick, quote or
// backslash, and the string rules of the file then double each backslash. So "$" ends up behind
// two backslashes, and one backslash becomes four. A percent sign is doubled because a single one
// starts a field code.
TEST_F(XdgAutostartLoginItem, execQuotesThePathAsDesktopEntriesRequire) {
    EXPECT_EQ(XdgAutostartLoginItemService::execValue("/usr/bin/quillmark"), "\"/usr/bin/quillmark\"");
    EXPECT_EQ(XdgAutostartLoginItemService::execValue("/home/a b/100%/q"), "\"/home/a b/100%%/q\"");
    EXPECT_EQ(XdgAutostartLoginItemService::execValue("/x/$HOME`\"q"), "\"/x/\\\\$HOME\\\\`\\\\\"q\"");
    EXPECT_EQ(XdgAutostartLoginItemService::execValue("/x\\y"), "\"/x\\\\\\\\y\"");
    // A line break would end the Exec line and let the rest of the path be read as another key, so
    // it is refused.
    EXPECT_THROW(XdgAutostartLoginItemService::execValue("/x\nExec=rm"), std::invalid_argument);
}

TEST_F(XdgAutostartLoginItem, aFolderThatCannotBeWrittenFailsTheRegistration) {
    write(folder, "a file where the folder should be");
    EXPECT_THROW(service.registerItem(), std::filesystem::filesystem_error);
    // After the failed registration, asking for the status still gives an answer and doesn't
    // throw.
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
}

TEST(XdgAutostartLoginItemDefaults, theDefaultEntryLivesInTheConfigHomeAndNamesThisExecutable) {
    const testing::TemporaryDirectory config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // Built after the variable is set, because the default folder is taken from the environment.
    XdgAutostartLoginItemService service;
    EXPECT_EQ(service.entryPath(), config / "autostart" / "quillmark.desktop");
    service.registerItem();
    // On Linux this link names the running program, here the test binary. The comparison adds only
    // the quotes, so it expects a path with nothing to escape.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_NE(contentsOf(service.entryPath()).find("\nExec=\"" + exe + "\"\n"), std::string::npos);
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace quillmark
