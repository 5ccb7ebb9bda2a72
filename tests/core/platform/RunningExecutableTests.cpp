#include "platform/RunningExecutable.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillmark {
namespace {

TEST(RunningExecutable, theProcessLinkNamesWhereTheExecutableIs) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/quillmark", "/usr/bin/quillmark"},
        {"/usr/bin/quillmark (deleted)", "/usr/bin/quillmark"},
        {"/home/a b/quillmark (deleted)", "/home/a b/quillmark"},
        // Only the kernel's suffix goes, and never the whole name.
        {"/opt/quillmark (deleted) 2", "/opt/quillmark (deleted) 2"},
        {" (deleted)", " (deleted)"},
    };
    for (const auto& [target, expected] : cases) {
        EXPECT_EQ(executableFromProcessLink(target), std::filesystem::path(expected)) << target;
    }
}

// What an upgrade does to a running program: the package manager puts a new file in the old
// one's place, and the process's link then reads " (deleted)".
TEST(RunningExecutable, aProgramWhoseFileWasReplacedIsNamedByItsPath) {
    const testing::TemporaryDirectory folder;
    const std::filesystem::path program = folder / "quillmark";
    std::filesystem::copy_file("/bin/sleep", program);
    std::string name = program.string();
    std::string duration = "30";
    char* arguments[] = {name.data(), duration.data(), nullptr};
    pid_t child = 0;
    // Returns once the child runs the program.
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ), 0);

    const std::filesystem::path replacement = folder / "quillmark.new";
    std::filesystem::copy_file("/bin/sleep", replacement);
    std::filesystem::rename(replacement, program);
    const std::string link = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe").string();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    EXPECT_EQ(link, program.string() + " (deleted)");
    EXPECT_EQ(executableFromProcessLink(link), program);
}

} // namespace
} // namespace quillmark
