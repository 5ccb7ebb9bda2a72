/*
 * Exercises a folder grant on real folders in a temporary directory. A permission object is built
 * for one expected folder, turns a chosen path into bookmark bytes if it leads there, and later
 * resolves the bytes to an open read-only descriptor. The tests rename, replace or lock the folder
 * between those two steps and check which error comes out. Some also compare the number of open
 * descriptors before and after a refusal, so a leaked one would show. The last tests cover
 * equality of the errors and the base64 JSON form of a bookmark.
 */
#include "intake/ScopedFolderBookmark.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "intake/ScopedFolderPermissionError.hpp"
#include "platform/DecodingError.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

namespace quillmark {
namespace {

namespace fs = std::filesystem;

// The iterator has a descriptor of its own open while it counts, which is included in the result.
// Only the difference between two calls means something, as the extra one cancels out.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// F_GETFD reads a flag and changes nothing; it fails on a closed number. Numbers are reused, so
// ask before anything else is opened.
bool isOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

// Takes away the capabilities that let root read past permission bits, so that permission bits
// also refuse access when the tests run as root. Called in a child process only.
bool dropFileAccessOverrides() {
    // Pid 0 means the calling thread. This version of the interface spreads the capabilities over
    // two 32-bit words, hence the array of two below.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (const unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        // The quotient selects the word and the remainder the bit: capabilities 1 and 2 are both
        // in word 0, as bits 1 and 2. Clearing the effective set is enough, because that is the
        // set checked on file access.
        data[capability / 32].effective &= ~(1u << (capability % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// A stand-in for the Notification Center folder: <temporary>/Group/db2.
class FolderGrantTest : public ::testing::Test {
protected:
    // The root is made canonical first. If the temporary directory were itself reached through a
    // link, the normalized paths in the errors would differ from the expected ones.
    FolderGrantTest()
        : m_root(fs::canonical(m_temporary.path())), m_expected(m_root / "Group" / "db2"),
          m_permission{m_expected} {
        fs::create_directories(m_expected);
        fs::create_directories(m_root / "Group" / "db3");
        fs::create_directories(m_root / "Copy" / "db2");
        fs::create_directory_symlink(m_expected, m_root / "link-to-db2");
        fs::create_directory_symlink(m_root / "Group", m_root / "link-to-group");
    }

    // Returns the kind of the refusal. If resolving succeeds, the failure is recorded and
    // accessDenied is returned merely to have a value; callers expect staleBookmark, so their
    // comparison fails too. Other exceptions pass through.
    ScopedFolderPermissionError::Kind resolveFailure(const std::vector<std::uint8_t>& bookmark) const {
        try {
            (void)m_permission.resolve(bookmark);
        } catch (const ScopedFolderPermissionError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "resolving succeeded";
        return ScopedFolderPermissionError::Kind::accessDenied;
    }

    // The order of these members matters: each of the later three is initialized from the one
    // before it, and the directory, declared first, is destroyed last.
    testing::TemporaryDirectory m_temporary;
    fs::path m_root;
    fs::path m_expected;
    ScopedFolderBookmarkPermission m_permission;
};

TEST_F(FolderGrantTest, validationNormalizesBothPaths) {
    struct Case {
        const char* name;
        fs::path chosen;
        std::optional<fs::path> refusedAs; // the normalized chosen path, when refused
    };
    // Paths are compared by where they lead, not by spelling. "Group/missing/../db2" is accepted
    // although "missing" does not exist, so a missing component must not stop the normalization.
    // Refused paths are reported in normalized form: the expected folder followed by ".." appears
    // as "Group".
    const Case cases[] = {
        {"the expected folder", m_expected, std::nullopt},
        {"with a trailing separator", m_expected.string() + "/", std::nullopt},
        {"through a symbolic link to it", m_root / "link-to-db2", std::nullopt},
        {"through a symbolic link to its parent", m_root / "link-to-group" / "db2", std::nullopt},
        {"spelled with . and ..", m_root / "Group" / "." / "db3" / ".." / "db2", std::nullopt},
        {"through a missing folder and ..", m_root / "Group" / "missing" / ".." / "db2", std::nullopt},
        {"its parent", m_root / "Group", m_root / "Group"},
        {"a sibling", m_root / "Group" / "db3", m_root / "Group" / "db3"},
        {"a copy elsewhere", m_root / "Copy" / "db2", m_root / "Copy" / "db2"},
        {"its parent spelled with ..", m_expected / "..", m_root / "Group"},
        {"a folder inside it", m_expected / "inner", m_expected / "inner"},
    };
    for (const Case& c : cases) {
        try {
            m_permission.validate(c.chosen);
            EXPECT_FALSE(c.refusedAs.has_value()) << c.name;
        } catch (const ScopedFolderPermissionError& error) {
            // Must stop the test here, since the next check dereferences the optional.
            ASSERT_TRUE(c.refusedAs.has_value()) << c.name;
            EXPECT_EQ(error, ScopedFolderPermissionError::unexpectedSelection(m_expected.string(),
                                                                              c.refusedAs->string()))
                << c.name << ": " << error.what();
        }
    }
    // The expected folder itself may be named through a link.
    const ScopedFolderBookmarkPermission throughLink{m_root / "link-to-group" / "." / "db2"};
    EXPECT_NO_THROW(throughLink.validate(m_expected));
}

TEST_F(FolderGrantTest, bookmarkResolvesToAnOpenReadOnlyFolder) {
    // Made through the link, yet the resolved access below reports the real path of the folder.
    const auto bookmark = m_permission.makeBookmark(m_root / "link-to-db2");
    const ScopedFolderAccess access = m_permission.resolve(bookmark);
    EXPECT_TRUE(access.didStartAccessing());
    EXPECT_EQ(access.directoryURL(), m_expected);
    ASSERT_TRUE(isOpen(access.descriptor()));
    // The flags hold more than the access mode, so the mask picks out that part before comparing.
    EXPECT_EQ(::fcntl(access.descriptor(), F_GETFL) & O_ACCMODE, O_RDONLY);
    struct stat opened {};
    struct stat expected {};
    ASSERT_EQ(::fstat(access.descriptor(), &opened), 0);
    ASSERT_EQ(::stat(m_expected.c_str(), &expected), 0);
    // An inode number is unique within one device only, so both numbers are needed to show that
    // the descriptor refers to the expected folder.
    EXPECT_EQ(opened.st_ino, expected.st_ino);
    EXPECT_EQ(opened.st_dev, expected.st_dev);
}

TEST_F(FolderGrantTest, makingABookmarkRefusesOtherFolders) {
    for (const fs::path& chosen : {m_root / "Group", m_root / "Group" / "db3", m_root / "Copy" / "db2"}) {
        try {
            (void)m_permission.makeBookmark(chosen);
            ADD_FAILURE() << chosen;
        } catch (const ScopedFolderPermissionError& error) {
            EXPECT_EQ(error.kind(), ScopedFolderPermissionError::Kind::unexpectedSelection);
            // The chosen paths are already canonical, so normalizing leaves them unchanged and
            // they can be compared directly.
            EXPECT_EQ(error.selected(), chosen.string());
        }
    }
    // The expected folder does not exist: a platform error.
    const ScopedFolderBookmarkPermission missing{m_root / "Absent" / "db2"};
    // The chosen path equals the expected one, so this is no wrong selection; it is the absent
    // folder that makes the call fail.
    EXPECT_THROW((void)missing.makeBookmark(m_root / "Absent" / "db2"), std::system_error);
}

TEST_F(FolderGrantTest, destroyingTheAccessClosesTheScope) {
    const auto bookmark = m_permission.makeBookmark(m_expected);
    // Kept outside the block so that the number can still be tested after its owner is gone.
    int first = -1;
    {
        const ScopedFolderAccess access = m_permission.resolve(bookmark);
        first = access.descriptor();
        ASSERT_TRUE(isOpen(first));
    }
    EXPECT_FALSE(isOpen(first));

    std::optional<ScopedFolderAccess> held = m_permission.resolve(bookmark);
    ASSERT_TRUE(isOpen(held->descriptor()));
    ScopedFolderAccess moved = std::move(*held);
    // Looks at the moved-from object on purpose: it must have given up the scope, or destroying it
    // on the next line would close the descriptor that now belongs to the new owner.
    EXPECT_FALSE(held->didStartAccessing());
    held.reset();
    EXPECT_TRUE(moved.didStartAccessing());
    EXPECT_TRUE(isOpen(moved.descriptor()));
}

TEST_F(FolderGrantTest, staleWhenThePathNoLongerLeadsToTheSameFolder) {
    const auto bookmark = m_permission.makeBookmark(m_expected);
    const auto viaLink = m_permission.makeBookmark(m_root / "link-to-db2");
    // Counted after the bookmarks are made, so the later comparisons see just what the failed
    // resolves leave open.
    const std::size_t before = openDescriptorCount();

    // Replaced by another folder of the same name.
    fs::rename(m_expected, m_root / "Group" / "db2-old");
    // The old folder was renamed, not deleted, so it still occupies its inode and the new one is
    // sure to have a different identity under the same path.
    fs::create_directory(m_expected);
    EXPECT_EQ(resolveFailure(bookmark), ScopedFolderPermissionError::Kind::staleBookmark);
    // The link still leads to the same path, which now holds the new folder, so a bookmark made
    // through it is stale as well.
    EXPECT_EQ(resolveFailure(viaLink), ScopedFolderPermissionError::Kind::staleBookmark);
    EXPECT_EQ(openDescriptorCount(), before);

    // Gone altogether.
    fs::remove(m_expected);
    EXPECT_EQ(resolveFailure(bookmark), ScopedFolderPermissionError::Kind::staleBookmark);

    // A file where the folder was.
    { std::ofstream(m_expected) << "x"; }
    EXPECT_EQ(resolveFailure(bookmark), ScopedFolderPermissionError::Kind::staleBookmark);
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(FolderGrantTest, anotherFolderIsOpenedValidatedAndClosedAgain) {
    // A second permission, expecting the copy, produces valid bytes for a folder that exists. The
    // refusal below can then come only from the check against the first permission's folder.
    const ScopedFolderBookmarkPermission elsewhere{m_root / "Copy" / "db2"};
    const auto bookmark = elsewhere.makeBookmark(m_root / "Copy" / "db2");
    const std::size_t before = openDescriptorCount();
    try {
        (void)m_permission.resolve(bookmark);
        ADD_FAILURE() << "resolved another folder";
    } catch (const ScopedFolderPermissionError& error) {
        EXPECT_EQ(error, ScopedFolderPermissionError::unexpectedSelection(m_expected.string(),
                                                                          (m_root / "Copy" / "db2").string()));
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(FolderGrantTest, folderWithoutReadPermissionIsRefused) {
    const auto bookmark = m_permission.makeBookmark(m_expected);
    // Without the read bit the folder can still be found and entered, but not opened for reading.
    // That gives accessDenied and not a stale bookmark.
    fs::permissions(m_expected, fs::perms::owner_write | fs::perms::owner_exec);
    // The resolve runs in a child process without the capabilities that let root ignore
    // permission bits, so the refusal is the folder's own also under root.
    EXPECT_EXIT(
        {
            if (!dropFileAccessOverrides()) {
                // Each outcome has its own exit code: 2 if the capabilities could not be dropped,
                // 3 for another kind of refusal, 4 for another exception, 5 if resolving
                // succeeded. Only 0, the expected refusal, passes.
                std::_Exit(2);
            }
            try {
                (void)m_permission.resolve(bookmark);
            } catch (const ScopedFolderPermissionError& error) {
                std::_Exit(error.kind() == ScopedFolderPermissionError::Kind::accessDenied ? 0 : 3);
            } catch (...) {
                std::_Exit(4);
            }
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(0), "");
    // Restoring the permissions lets the same bookmark resolve again, which shows that the refusal
    // did not make it stale.
    fs::permissions(m_expected, fs::perms::owner_all);
    EXPECT_NO_THROW((void)m_permission.resolve(bookmark));
}

TEST_F(FolderGrantTest, bytesThatAreNoBookmarkAreAPlatformError) {
    const auto valid = m_permission.makeBookmark(m_expected);
    auto withVersion = valid;
    // The edits in this test depend on the byte layout: the version is at byte 4, the path length
    // at bytes 21 to 24, and the path starts at byte 25. A change of the format has to be followed
    // here.
    withVersion[4] = 2;
    auto withLongerLength = valid;
    withLongerLength[24] += 1;
    auto withRelativePath = valid;
    // Overwrites the leading slash, which makes the path relative while its length still fits.
    withRelativePath[25] = 'x';
    auto withNul = valid;
    withNul.back() = 0;
    auto withTrailingByte = valid;
    // The stored length is left alone, so one byte is surplus. It is refused even though a slash
    // at the end would name the same folder.
    withTrailingByte.push_back('/');
    std::vector<std::uint8_t> headerOnly(valid.begin(), valid.begin() + 25);
    // With the length set to zero and no path bytes, the header is consistent in itself, so the
    // empty path must be what is refused.
    headerOnly[21] = headerOnly[22] = headerOnly[23] = headerOnly[24] = 0;
    const std::vector<std::uint8_t> garbage{0x62, 0x6f, 0x6f, 0x6b, 0x00, 0x01, 0x02, 0x03};
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"empty", {}},
        {"garbage", garbage},
        {"another version", withVersion},
        {"truncated", std::vector<std::uint8_t>(valid.begin(), valid.end() - 1)},
        {"length too long", withLongerLength},
        {"trailing byte", withTrailingByte},
        {"relative path", withRelativePath},
        {"NUL in the path", withNul},
        {"empty path", headerOnly},
    };
    for (const auto& [name, bytes] : cases) {
        try {
            (void)m_permission.resolve(bytes);
            ADD_FAILURE() << name;
        } catch (const ScopedFolderPermissionError& error) {
            // A refusal meant for the user would be the wrong answer to malformed bytes, so it
            // counts as a failure here; invalid_argument is expected.
            ADD_FAILURE() << name << ": " << error.what();
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::invalid_argument) << name;
        }
    }
    // The unaltered bytes still resolve, so the refusals above come from the edits.
    EXPECT_NO_THROW((void)m_permission.resolve(valid));
}

TEST(ScopedFolderPermissionError, equalityComparesCaseAndPaths) {
    using Error = ScopedFolderPermissionError;
    EXPECT_EQ(Error::staleBookmark(), Error::staleBookmark());
    EXPECT_NE(Error::staleBookmark(), Error::accessDenied());
    EXPECT_EQ(Error::unexpectedSelection("/a", "/b"), Error::unexpectedSelection("/a", "/b"));
    // This pair differs in the second path and the next in the first, so leaving either path out
    // of the comparison would be noticed.
    EXPECT_NE(Error::unexpectedSelection("/a", "/b"), Error::unexpectedSelection("/a", "/c"));
    EXPECT_NE(Error::unexpectedSelection("/a", "/b"), Error::unexpectedSelection("/c", "/b"));
}

TEST(ScopedFolderBookmark, jsonForm) {
    using nlohmann::json;
    // Five bytes make one full group of three and a rest of two: the first gives "AP8Q", the rest
    // "UU0" and one padding sign.
    const ScopedFolderBookmark bookmark{{0x00, 0xFF, 0x10, 'Q', 'M'}};
    const json encoded = bookmark;
    EXPECT_EQ(encoded, json::parse(R"({"data":"AP8QUU0="})"));
    EXPECT_EQ(encoded.get<ScopedFolderBookmark>(), bookmark);
    // An empty string decodes to an empty bookmark, and the unknown key is ignored.
    EXPECT_EQ(json::parse(R"({"data":"","x":1})").get<ScopedFolderBookmark>(), ScopedFolderBookmark{});
    EXPECT_EQ(json::parse(R"({"data":"AP8Q"})").get<ScopedFolderBookmark>().data,
              (std::vector<std::uint8_t>{0x00, 0xFF, 0x10}));

    // The text must be strict base64. The dataCorrupted rows are, in order: missing padding, a
    // space inside, a letter after padding, a last group with a single letter, which holds 6 bits
    // and so no whole byte, and padding in a group that is not the last.
    const std::pair<const char*, DecodingError::Kind> failures[] = {
        {R"({})", DecodingError::Kind::keyNotFound},
        {R"({"data":[0,1]})", DecodingError::Kind::typeMismatch},
        {R"({"data":"AP8QUU0"})", DecodingError::Kind::dataCorrupted},
        {R"({"data":"AP8Q UU0="})", DecodingError::Kind::dataCorrupted},
        {R"({"data":"AP8QU=U="})", DecodingError::Kind::dataCorrupted},
        {R"({"data":"AP8QU==="})", DecodingError::Kind::dataCorrupted},
        {R"({"data":"AP=QUU0="})", DecodingError::Kind::dataCorrupted},
    };
    for (const auto& [text, kind] : failures) {
        try {
            (void)json::parse(text).get<ScopedFolderBookmark>();
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), kind) << text;
        }
    }
}

} // namespace
} // namespace quillmark
