#include "platform/FileKeyValueStore.hpp"
#include "platform/InMemoryKeyValueStore.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryDirectory.hpp"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmark {
namespace {

using testing::ScopedEnvironment;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Lists hidden names too, so a temporary file left behind by a write would show up in the
// comparison.
std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Follows symbolic links, so for a link this is the mode of its target.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // Keeps the permission, set-id and sticky bits and drops the file type, so a private folder
    // compares equal to plain 0700.
    return status.st_mode & 07777;
}

// Gives each test a fresh store of the kind named by the parameter, so that both kinds are held to
// the same rules.
class KeyValueStores : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "file") {
            // Neither "config" nor "quillmark" exists yet, so the first write has to create both
            // levels.
            m_store = std::make_unique<FileKeyValueStore>(m_temporary / "config" / "quillmark");
        } else {
            m_store = std::make_unique<InMemoryKeyValueStore>();
        }
    }

    // Declared before the store so that it is destroyed after it; the folder outlives the store
    // that works in it.
    testing::TemporaryDirectory m_temporary;
    std::unique_ptr<KeyValueStore> m_store;
};

TEST_P(KeyValueStores, writeReadReplaceAndRemove) {
    KeyValueStore& store = *m_store;
    EXPECT_EQ(store.data("preferences-v1"), std::nullopt);
    // Removing a key that has no value is not an error.
    store.removeValue("preferences-v1");

    // Zero bytes, a newline and a byte that is not valid UTF-8 show that values are raw bytes,
    // neither cut at a terminator nor treated as text.
    const Bytes binary{0x00, 0xff, 0x0a, 0x7b, 0x00};
    store.setData(binary, "preferences-v1");
    store.setData(bytes("{}"), "public-ntfy-quota-v1");
    EXPECT_EQ(store.data("preferences-v1"), binary);
    EXPECT_EQ(store.data("public-ntfy-quota-v1"), bytes("{}"));

    // An empty value is still a value: reading it gives zero bytes, whereas a removed key gives no
    // value at all.
    store.setData(bytes(""), "preferences-v1");
    EXPECT_EQ(store.data("preferences-v1"), Bytes{});

    store.removeValue("preferences-v1");
    EXPECT_EQ(store.data("preferences-v1"), std::nullopt);
    EXPECT_EQ(store.data("public-ntfy-quota-v1"), bytes("{}"));
}

TEST_P(KeyValueStores, refusesKeysThatAreNotLowerCaseLettersDigitsAndHyphens) {
    KeyValueStore& store = *m_store;
    // The explicit length of 3 keeps the zero byte inside "a\0b"; built from the bare literal, the
    // key would be just "a", which is valid.
    for (const std::string& key :
         std::vector<std::string>{"", "Preferences", "a/b", "..", ".", ".hidden", "a b", "a_b", "a.b",
                                  "caf\xc3\xa9", std::string("a\0b", 3), "../escape"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(KeyValueStore::isValidKey(key));
        // Reading and removing refuse a bad key as well, so a name such as "../escape" throws
        // instead of counting as absent.
        EXPECT_THROW(store.data(key), std::invalid_argument);
        EXPECT_THROW(store.setData(bytes("x"), key), std::invalid_argument);
        EXPECT_THROW(store.removeValue(key), std::invalid_argument);
    }
    for (const std::string& key :
         std::vector<std::string>{"preferences-v1", "0", "-", "public-ntfy-quota-v1"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(KeyValueStore::isValidKey(key));
        store.setData(bytes("x"), key);
        EXPECT_EQ(store.data(key), bytes("x"));
    }
}

// The parameter is also the test's name suffix, so the values here must stay plain letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(, KeyValueStores, ::testing::Values("file", "memory"),
                         [](const auto& parameter) { return parameter.param; });

class FileKeyValueStoreTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return m_temporary / "config" / "quillmark"; }

    testing::TemporaryDirectory m_temporary;
};

TEST_F(FileKeyValueStoreTest, oneFilePerKeyPrivateModesAndNoTemporaryFilesLeft) {
    // With no mask, the modes checked below come from the store itself and not from the umask of
    // whoever runs the tests.
    const mode_t previousMask = ::umask(0);
    FileKeyValueStore store(folder());
    EXPECT_EQ(store.data("preferences-v1"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder())) << "reading must not create the folder";

    store.setData(bytes("first"), "preferences-v1");
    store.setData(bytes("second"), "preferences-v1");
    store.setData(bytes("other"), "public-ntfy-quota-v1");
    ::umask(previousMask);

    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(folder() / "preferences-v1"), 0600u);
    EXPECT_EQ(modeOf(folder() / "public-ntfy-quota-v1"), 0600u);
    EXPECT_EQ(entriesOf(folder()), (std::vector<std::string>{"preferences-v1", "public-ntfy-quota-v1"}));
    std::ifstream file(folder() / "preferences-v1");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "second");
}

TEST_F(FileKeyValueStoreTest, anExistingFolderIsMadePrivate) {
    std::filesystem::create_directories(folder());
    // Starts the folder at 0777, so ending at 0700 shows that a write also tightens a folder it
    // did not create.
    std::filesystem::permissions(folder(), std::filesystem::perms::all);
    FileKeyValueStore(folder()).setData(bytes("x"), "preferences-v1");
    EXPECT_EQ(modeOf(folder()), 0700u);
}

TEST_F(FileKeyValueStoreTest, aFailedWriteKeepsTheOldValue) {
    FileKeyValueStore store(folder());
    store.setData(bytes("old value"), "preferences-v1");

    // A file-size limit makes the write of the new value fail half-way, even for root.
    struct sigaction ignore {};
    // The default action of SIGXFSZ would end the test process; ignored, the write reports an
    // error that the store can throw.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousAction {};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    rlimit previousLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit small = previousLimit;
    // The old value's 9 bytes fit within 16, but the new 4096 do not. Just the soft limit is
    // lowered, so it can be raised again without special rights.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(store.setData(Bytes(4096, 'n'), "preferences-v1"), std::system_error);
    ::setrlimit(RLIMIT_FSIZE, &previousLimit);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_EQ(store.data("preferences-v1"), bytes("old value"));
    EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"preferences-v1"});
}

TEST_F(FileKeyValueStoreTest, storageFailuresAreThrown) {
    // A file where the folder should be: no rights can work around that.
    std::ofstream(m_temporary / "config") << "not a folder";
    // Construction does not throw even though the folder cannot exist; the failure appears with
    // each operation.
    FileKeyValueStore store(folder());
    EXPECT_THROW(store.setData(bytes("x"), "preferences-v1"), std::system_error);
    EXPECT_THROW(store.data("preferences-v1"), std::system_error);
    EXPECT_THROW(store.removeValue("preferences-v1"), std::system_error);
}

TEST_F(FileKeyValueStoreTest, onlyRegularFilesOfTheUserAreValues) {
    // What lies at a key's path: each is refused without being read, followed or blocked on.
    std::ofstream(m_temporary / "secret") << "elsewhere";
    // The name labels failures and also picks out the folder case in the loop below.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    std::vector<Case> cases = {
        {"symbolic link to a file",
         [&](const auto& path) {
             std::filesystem::create_symlink(m_temporary / "secret", path);
         }},
        {"dangling symbolic link",
         [&](const auto& path) {
             std::filesystem::create_symlink(m_temporary / "none", path);
         }},
        {"FIFO",
         [](const auto& path) {
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         }},
        {"folder",
         [](const auto& path) {
             std::filesystem::create_directory(path);
         }},
    };
    // Giving a file to another user takes root's rights, so this case is skipped for ordinary
    // users.
    if (::geteuid() == 0) {
        cases.push_back({"file of another user", [](const auto& path) {
                             std::ofstream(path) << "theirs";
                             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                         }});
    }
    FileKeyValueStore store(folder());
    // Creates the folder the cases put their entries in, and leaves a neighbouring value that must
    // survive them.
    store.setData(bytes("kept"), "preferences-v1");
    for (const auto& c : cases) {
        const auto path = folder() / "public-ntfy-quota-v1";
        c.make(path);
        EXPECT_THROW(store.data("public-ntfy-quota-v1"), std::system_error) << c.name;
        // Writing replaces the entry itself, never what it points to; removing removes it.
        if (std::string(c.name) != "folder") {
            store.setData(bytes("new"), "public-ntfy-quota-v1");
            EXPECT_EQ(store.data("public-ntfy-quota-v1"), bytes("new")) << c.name;
            store.removeValue("public-ntfy-quota-v1");
        } else {
            // The test clears the folder itself, as it does not ask the store to replace or remove
            // one.
            std::filesystem::remove(path);
        }
        // Looks at the entry itself without following it; a plain exists would call a dangling
        // link absent even while it was still there.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << c.name;
    }
    std::ifstream secret(m_temporary / "secret");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "elsewhere");
    EXPECT_EQ(store.data("preferences-v1"), bytes("kept"));
}

TEST_F(FileKeyValueStoreTest, aFolderThatIsALinkOrAnotherUsersIsNotUsed) {
    const auto target = m_temporary / "target";
    std::filesystem::create_directories(target);
    std::filesystem::permissions(target, std::filesystem::perms::all);
    std::ofstream(target / "preferences-v1") << "planted";
    std::filesystem::create_directories(folder().parent_path());
    std::filesystem::create_directory_symlink(target, folder());

    FileKeyValueStore store(folder());
    EXPECT_THROW(store.data("preferences-v1"), std::system_error);
    EXPECT_THROW(store.setData(bytes("x"), "preferences-v1"), std::system_error);
    EXPECT_THROW(store.removeValue("preferences-v1"), std::system_error);
    // The target keeps its rights and its file.
    EXPECT_EQ(modeOf(target), 0777u);
    EXPECT_EQ(entriesOf(target), std::vector<std::string>{"preferences-v1"});

    // Nor is a folder of another user's (only root can make one here).
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
        // Opened by its real path, so the owner is now the reason for refusal and not the link.
        FileKeyValueStore theirs(target);
        EXPECT_THROW(theirs.data("preferences-v1"), std::system_error);
        EXPECT_THROW(theirs.setData(bytes("x"), "preferences-v1"), std::system_error);
        EXPECT_EQ(modeOf(target), 0777u);
    }
}

TEST(FileKeyValueStoreFolder, followsXdgConfigHomeOrFallsBackToHome) {
    const ScopedEnvironment home("HOME", "/home/someone");
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", "/elsewhere/config");
        EXPECT_EQ(FileKeyValueStore::defaultFolder(), "/elsewhere/config/quillmark");
    }
    // Unset, empty and relative values all lead to the fallback, as the XDG rules accept just
    // absolute paths. The cast gives the list a single element type.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        const ScopedEnvironment config("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(FileKeyValueStore::defaultFolder(), "/home/someone/.config/quillmark");
    }
}

} // namespace
} // namespace quillmark
