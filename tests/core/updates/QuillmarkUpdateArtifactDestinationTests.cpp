/*
 * Checks that the destination for a downloaded image is made only when its path is free and the
 * recorded root still matches, and that validation inside a task obeys cancellation. The fixture
 * makes a private root with one folder in it, and create() asks for a file there using the root's
 * current identity. Content goes in through a writer, and validation then compares size and digest
 * against expected values.
 */
#include "platform/FileIdentity.hpp"
#include "platform/Hexadecimal.hpp"
#include "platform/Sha256.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/async/TaskHandle.hpp"
#include "support/AsyncTesting.hpp"
#include "support/TemporaryDirectory.hpp"
#include "updates/QuillmarkUpdateArtifactDestination.hpp"
#include "updates/QuillmarkUpdateDownloadError.hpp"

#include <boost/asio/io_context.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillmark {
namespace {

namespace fs = std::filesystem;
using testing::runTask;
using testing::TemporaryDirectory;
using Kind = QuillmarkUpdateDownloadError::Kind;

class ArtifactDestinationTest : public ::testing::Test {
protected:
    ArtifactDestinationTest() { ::mkdir(folder.c_str(), 0700); }

    std::shared_ptr<QuillmarkUpdateArtifactDestination> create() {
        return QuillmarkUpdateArtifactDestination::create(folder / "Quillmark.dmg", folder, root.path(),
                                                          *ownedDirectoryIdentity(root.path()));
    }

    // Members are initialised in declaration order, so root must stay above folder, whose path is
    // built from it. The constructor body runs after both and can make the directory.
    TemporaryDirectory root;
    fs::path folder = root / "0D3B5A5E-6C1F-4E0A-9A53-2B7C4E1F8A90";
};

TEST_F(ArtifactDestinationTest, isCreatedExclusivelyAndNeverThroughALink) {
    const fs::path elsewhere = root / "elsewhere.dmg";
    std::ofstream(elsewhere) << "someone else's";
    fs::create_symlink(elsewhere, folder / "Quillmark.dmg");
    try {
        create();
        ADD_FAILURE() << "created through a link";
    } catch (const QuillmarkUpdateDownloadError& error) {
        EXPECT_EQ(error.kind(), Kind::localFileFailure);
    }
    fs::remove(folder / "Quillmark.dmg");
    // A plain file is refused just as the link was, so an existing file is not reused or
    // truncated.
    std::ofstream(folder / "Quillmark.dmg") << "left over";
    EXPECT_THROW(create(), QuillmarkUpdateDownloadError);

    // A root that is not the one recorded.
    fs::remove(folder / "Quillmark.dmg");
    EXPECT_THROW(QuillmarkUpdateArtifactDestination::create(folder / "Quillmark.dmg", folder, root.path(),
                                                            *ownedDirectoryIdentity(folder)),
                 QuillmarkUpdateDownloadError);
    EXPECT_FALSE(fs::exists(folder / "Quillmark.dmg"));
}

TEST_F(ArtifactDestinationTest, theValidationInATaskEndsWhenTheTaskIsCancelled) {
    const auto destination = create();
    std::vector<std::uint8_t> content(3 * 1024 * 1024, 0x61);
    {
        // The inner block destroys the writer before validation reads the file.
        auto writer = destination->makeWriter();
        writer->write(content);
    }
    const std::string digest = lowercaseHexadecimal(Sha256::of(content));
    EXPECT_EQ(destination->validatedIdentity(static_cast<std::int64_t>(content.size()), digest).file.size,
              static_cast<std::int64_t>(content.size()));

    boost::asio::io_context context;
    const auto task = spawnTask(context.get_executor(), [destination, size = content.size(), digest] {
        return destination->validatedIdentityInTask(static_cast<std::int64_t>(size), digest);
    });
    // Nothing has driven the context yet, so the cancellation is already pending when runTask
    // first lets the work proceed. The same size and digest passed above, which leaves
    // cancellation as the only reason to fail.
    task.cancel();
    EXPECT_THROW(runTask(context, [&task] { return task.value(); }), CancellationError);
}

} // namespace
} // namespace quillmark
