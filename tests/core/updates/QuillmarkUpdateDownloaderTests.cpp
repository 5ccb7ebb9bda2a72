/*
 * Runs the update downloader against a local HTTPS server, with real transport, marking and
 * signature checks, and verifies what it leaves on disk. A download makes a private folder under
 * the root, transfers the image into it, marks its origin and checks its signature, and the
 * failure tests expect the folder to be gone afterwards. Thin wrappers around the three
 * collaborators let a test disturb the file at a chosen phase. The fixture keeps the image, the
 * offer describing it and the server's answer in step, so a test that replaces the image must also
 * replace the default answer.
 */
#include "platform/FileOriginMark.hpp"
#include "platform/Hexadecimal.hpp"
#include "platform/Sha256.hpp"
#include "platform/Uuid.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/async/TaskHandle.hpp"
#include "support/AsyncTesting.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestPublisher.hpp"
#include "updates/FoundationQuillmarkUpdateArtifactQuarantiner.hpp"
#include "updates/QuillmarkUpdateDownloader.hpp"
#include "updates/SecurityFrameworkQuillmarkDMGSignatureVerifier.hpp"
#include "updates/URLSessionQuillmarkUpdateArtifactHTTPTransport.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace quillmark {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::runTask;
using testing::runUntil;
using testing::TemporaryDirectory;
using testing::TestCertificateAuthority;
using testing::TestPublisher;
using testing::TestPublisherOptions;
using testing::TestResponse;
using Kind = QuillmarkUpdateDownloadError::Kind;
using Bytes = std::vector<std::uint8_t>;

std::string sha256Hex(const Bytes& bytes) {
    return lowercaseHexadecimal(Sha256::of(bytes));
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

Bytes contentOf(const fs::path& path) {
    std::ifstream input(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// permission bits together with setuid, setgid and sticky, and drops the file type. If lstat
// fails, the zeroed struct makes the result 0, which matches none of the expected modes.
unsigned modeOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// A folder that cannot be opened gives an empty list and no exception, so the tests that expect no
// leftovers also pass when the root itself is absent. Entries come in no particular order, which
// does not matter while callers compare at most one.
std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        entries.push_back(it->path());
    }
    return entries;
}

// Runs an action of the test's in the middle of a phase, then the real thing.
struct Interference {
    // An empty function means no interference, and the wrappers test for that before calling it.
    std::function<void(const fs::path& file)> action;
    fs::path file;
};

class InterferingTransport final : public QuillmarkUpdateArtifactHTTPTransport {
public:
    InterferingTransport(std::shared_ptr<QuillmarkUpdateArtifactHTTPTransport> real,
                         Interference& interference)
        : m_real(std::move(real)), m_interference(interference) {}

    asio::awaitable<QuillmarkUpdateArtifactHTTPResponse>
    download(HttpRequest request, std::shared_ptr<QuillmarkUpdateArtifactDestination> destination,
             std::int64_t maximumBytes) override {
        // The destination is passed on as a copy of the shared pointer and not moved, because its
        // path is needed again once the transfer has ended.
        auto transfer = m_real->download(std::move(request), destination, maximumBytes);
        auto response = co_await std::move(transfer);
        // This point is reached only when the real transfer succeeded, since a failure or
        // cancellation leaves through co_await. The action therefore sees the complete file before
        // the downloader gets the response back.
        if (m_interference.action) {
            m_interference.action(destination->fileURL());
        }
        co_return response;
    }

private:
    std::shared_ptr<QuillmarkUpdateArtifactHTTPTransport> m_real;
    // A reference to the fixture's object, so an action assigned or cleared after the downloader
    // was built still takes effect. The fixture has to outlive every downloader it hands out.
    Interference& m_interference;
};

class InterferingQuarantiner final : public QuillmarkUpdateArtifactQuarantining {
public:
    InterferingQuarantiner(std::shared_ptr<QuillmarkUpdateArtifactQuarantining> real,
                           Interference& interference)
        : m_real(std::move(real)), m_interference(interference) {}
    void quarantine(const fs::path& file, const boost::urls::url& url) override {
        // The action runs before the real marking, so the marker meets whatever state the action
        // left behind. An exception from either one reaches the downloader as a failure of this
        // phase.
        if (m_interference.action) {
            m_interference.action(file);
        }
        m_real->quarantine(file, url);
    }

private:
    std::shared_ptr<QuillmarkUpdateArtifactQuarantining> m_real;
    Interference& m_interference;
};

class InterferingVerifier final : public QuillmarkUpdateArtifactSignatureVerifying {
public:
    InterferingVerifier(std::shared_ptr<QuillmarkUpdateArtifactSignatureVerifying> real,
                        Interference& interference)
        : m_real(std::move(real)), m_interference(interference) {}
    void verifySignature(const fs::path& file) override {
        // As with marking, the file is disturbed first and then checked for real. A validation
        // made after the signature check is what can notice a change that leaves the signature
        // intact.
        if (m_interference.action) {
            m_interference.action(file);
        }
        m_real->verifySignature(file);
    }

private:
    std::shared_ptr<QuillmarkUpdateArtifactSignatureVerifying> m_real;
    Interference& m_interference;
};

// A fixed clock value lets the test compare the whole origin mark for equality instead of allowing
// for elapsed time.
const Date markTime = dateFromSecondsSince1970(1'800'000'000.0);

class QuillmarkUpdateDownloaderTest : public ::testing::Test {
protected:
    QuillmarkUpdateDownloaderTest() {
        Bytes data(20'000);
        for (std::size_t i = 0; i < data.size(); ++i) {
            // The bytes count from 0 to 250 and then start again, so byte 250 holds 250 and byte
            // 251 holds 0. The content is the same on each run.
            data[i] = static_cast<std::uint8_t>(i % 251);
        }
        // The steps below depend on their order. The image must exist before imageAnswer() copies
        // it into the server's default response, and the executable must be written before it is
        // signed, because the signature is made for the file at that path.
        image = publisher.signedDiskImage(data);
        writeFile(anchorsFile, signingAnchor.certificatePEM());
        writeFile(executable, "the running application");
        publisher.signExecutable(executable);
        server.setDefaultResponse(imageAnswer());
    }

    TestResponse imageAnswer(const Bytes& bytes) const {
        TestResponse answer;
        answer.headers = {{"Content-Type", "application/x-apple-diskimage"}};
        answer.body.assign(bytes.begin(), bytes.end());
        return answer;
    }
    TestResponse imageAnswer() const { return imageAnswer(image); }

    // Size and digest are computed from the current image on each call, so replacing the image
    // changes the offer as well. A test can then serve a badly signed image that still passes the
    // size and hash checks and reaches the signature check.
    QuillmarkAvailableUpdate release() const {
        return {"1.5.0",
                "20",
                "15.0",
                boost::urls::url(*boost::urls::parse_uri(server.url("/downloads/Quillmark-1.5.0.dmg"))),
                "Quillmark-1.5.0.dmg",
                static_cast<std::int64_t>(image.size()),
                sha256Hex(image)};
    }

    // Wraps the real collaborators so that each phase has its own interference slot. Without a
    // root the downloader picks its default one, which the test on default roots relies on;
    // otherwise everything stays below the temporary directory.
    QuillmarkUpdateDownloader downloader() {
        return {std::make_shared<InterferingTransport>(realTransport, afterTransfer),
                std::make_shared<InterferingQuarantiner>(
                    std::make_shared<FoundationQuillmarkUpdateArtifactQuarantiner>([] { return markTime; }),
                    duringQuarantine),
                std::make_shared<InterferingVerifier>(
                    std::make_shared<SecurityFrameworkQuillmarkDMGSignatureVerifier>(anchorsFile, executable),
                    duringSignatureCheck),
                useDefaultRoot ? std::nullopt : std::optional<fs::path>(root)};
    }

    // Turns a download error into a returned kind so that tests can compare outcomes as values.
    // Other exceptions, cancellation among them, pass through and fail the test. The work is
    // driven on the fixture's own context until it finishes.
    std::variant<QuillmarkVerifiedUpdateArtifact, Kind> download(const QuillmarkAvailableUpdate& offer,
                                                                 double timeout = 60.0) {
        const auto subject = downloader();
        try {
            return runTask(context, [subject, offer, timeout] { return subject.download(offer, timeout); });
        } catch (const QuillmarkUpdateDownloadError& error) {
            // The status is recorded for this kind only and is otherwise left as it was, so a test
            // that compares it has to reset it before each download.
            if (error.kind() == Kind::HTTPStatus) {
                lastStatus = error.statusCode();
            }
            return error.kind();
        }
    }
    std::variant<QuillmarkVerifiedUpdateArtifact, Kind> download() { return download(release()); }

    asio::io_context context;
    TestCertificateAuthority authority;
    // Declaration order matters from here on: the server needs the authority, the paths need the
    // temporary directory, the publisher needs the signing anchor, and the transport reads the
    // authority's certificate. Moving one of them above what it uses would read an object that is
    // not yet constructed.
    HttpsTestServer server{authority};
    TemporaryDirectory temporary;
    fs::path root = temporary / "Quillmark" / "Verified Updates";
    // A separate authority from the one behind the HTTPS server, so that trust in the connection
    // and trust in the image signature come from different roots.
    TestCertificateAuthority signingAnchor{"Quillmark Test Signing Root"};
    TestPublisher publisher{signingAnchor};
    fs::path anchorsFile = temporary / "anchors.pem";
    fs::path executable = temporary / "quillmark";
    Bytes image;
    std::shared_ptr<QuillmarkUpdateArtifactHTTPTransport> realTransport =
        std::make_shared<URLSessionQuillmarkUpdateArtifactHTTPTransport>(
            HttpSessionConfiguration{authority.certificatePEM()});
    Interference afterTransfer;
    Interference duringQuarantine;
    Interference duringSignatureCheck;
    int lastStatus = 0;
    bool useDefaultRoot = false;
};

// Sets environment variables for one test and restores them afterwards.
class ScopedEnvironment {
public:
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        // The old value is copied into a string before the change, because the pointer from getenv
        // may not survive setenv or unsetenv. A variable that was not set is saved as nullopt, so
        // that it can be removed again and not left behind as an empty one.
        m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        apply(name, value);
    }
    ~ScopedEnvironment() {
        // Goes backwards because a name may be set several times. If X was replaced by A and then
        // by B, the saved values are X and A; restoring A first and X last brings back the
        // original.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            apply(it->first.c_str(), it->second);
        }
    }

private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(QuillmarkUpdateDownloaderTest, downloadsMarksAndVerifiesTheImageInAPrivateFolder) {
    const auto outcome = download();
    ASSERT_TRUE(std::holds_alternative<QuillmarkVerifiedUpdateArtifact>(outcome));
    const auto& artifact = std::get<QuillmarkVerifiedUpdateArtifact>(outcome);
    EXPECT_EQ(artifact.release, release());

    const fs::path folder = artifact.fileURL.parent_path();
    EXPECT_EQ(folder.parent_path(), root);
    // The folder name has to parse as a UUID and also be spelled exactly as uuidString() writes
    // it. The sweep matches that spelling, so a folder named in another one would never be cleaned
    // up.
    const auto uuid = Uuid::fromString(folder.filename().string());
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->uuidString(), folder.filename().string());
    EXPECT_EQ(artifact.fileURL.filename(), "Quillmark-1.5.0.dmg");
    EXPECT_EQ(contentOf(artifact.fileURL), image);
    // The modes are exact: only the owner can read the file or enter the folders, and this holds
    // for the root's parent too, which did not exist before the download.
    EXPECT_EQ(modeOf(artifact.fileURL), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(root.parent_path()), 0700u);

    const FileOriginMark expectedMark{"LSQuarantineTypeWebDownload", "Quillmark", "app.quillmark", markTime,
                                      std::string(release().downloadURL.buffer())};
    EXPECT_EQ(FileOriginMark::read(artifact.fileURL), expectedMark);
    std::string origin(200, '\0');
    // getxattr returns the length of the value, and resizing to it drops the unused zero bytes. A
    // missing attribute returns -1, which becomes a huge size that resize rejects with an
    // exception, so the test fails in that case too.
    origin.resize(static_cast<std::size_t>(
        ::getxattr(artifact.fileURL.c_str(), "user.xdg.origin.url", origin.data(), origin.size())));
    EXPECT_EQ(origin, release().downloadURL.buffer());

    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/downloads/Quillmark-1.5.0.dmg");
    EXPECT_EQ(request.header("Accept"), "application/x-apple-diskimage");
    EXPECT_EQ(request.header("Cache-Control"), "no-cache");

    fs::path opened;
    // The callback's result is handed back to the caller, and the path it gets is the artifact's
    // own file, not a copy of it.
    EXPECT_EQ(artifact.withValidatedFile([&](const fs::path& file) {
        opened = file;
        return 7;
    }),
              7);
    EXPECT_EQ(opened, artifact.fileURL);
    // An exception from the callback comes out with its own type and is not turned into a download
    // error.
    EXPECT_THROW(
        artifact.withValidatedFile([](const fs::path&) -> int { throw std::runtime_error("refused"); }),
        std::runtime_error);
}

TEST_F(QuillmarkUpdateDownloaderTest, artifactsAreEqualByOfferAndPlaceWhateverHoldsThemOpen) {
    const auto artifact = std::get<QuillmarkVerifiedUpdateArtifact>(download());
    // The copy holds no destination, which shows that equality looks at the release and the file
    // path but not at the object that keeps the file open.
    const QuillmarkVerifiedUpdateArtifact sameWithoutDestination{artifact.release, artifact.fileURL, nullptr};
    EXPECT_EQ(artifact, sameWithoutDestination);
    auto otherPlace = sameWithoutDestination;
    otherPlace.fileURL = root / "elsewhere.dmg";
    EXPECT_NE(artifact, otherPlace);
    auto otherRelease = sameWithoutDestination;
    otherRelease.release.build = "21";
    EXPECT_NE(artifact, otherRelease);
}

TEST_F(QuillmarkUpdateDownloaderTest, refusesAnUnfitReleaseBeforeTouchingDiskOrNetwork) {
    const std::string site = server.url("");
    struct Case {
        const char* name;
        std::function<void(QuillmarkAvailableUpdate&, double&)> change;
    };
    const auto setURL = [](QuillmarkAvailableUpdate& offer, const std::string& text) {
        offer.downloadURL = boost::urls::url(*boost::urls::parse_uri(text));
    };
    // Each case spoils one property of an otherwise valid offer. Those that change the filename
    // change the URL along with it, since a mismatch between the two would be refused by itself
    // and hide the rule under test.
    const std::vector<Case> cases = {
        {"timeout 0",
         [](auto&, double& timeout) {
             timeout = 0;
         }},
        {"timeout 61",
         [](auto&, double& timeout) {
             timeout = 61;
         }},
        {"timeout NaN",
         [](auto&, double& timeout) {
             // NaN compares false with every number, so a check that only asks whether the timeout
             // is too small or too large would let it through.
             timeout = std::nan("");
         }},
        {"0 bytes",
         [](auto& offer, double&) {
             offer.artifactBytes = 0;
         }},
        {"1,073,741,825 bytes",
         [](auto& offer, double&) {
             // One byte more than 1 GiB, which is 1,073,741,824 bytes.
             offer.artifactBytes = 1'073'741'825;
         }},
        {"a filename with a slash",
         [&](auto& offer, double&) {
             offer.artifactFilename = "a/b.dmg";
             setURL(offer, site + "/downloads/a/b.dmg");
         }},
        {"a filename with a space",
         [&](auto& offer, double&) {
             // The URL carries the space as %20, which decodes to the same filename, so only the
             // space itself can be the reason for refusal.
             offer.artifactFilename = "Quill mark.dmg";
             setURL(offer, site + "/downloads/Quill%20mark.dmg");
         }},
        {"an upper-case suffix",
         [&](auto& offer, double&) {
             offer.artifactFilename = "Quillmark.DMG";
             setURL(offer, site + "/downloads/Quillmark.DMG");
         }},
        {"a filename of 256 bytes",
         [&](auto& offer, double&) {
             // 252 letters and the four bytes of the suffix make 256, one more than the 255 bytes
             // that common file systems allow for a name.
             offer.artifactFilename = std::string(252, 'a') + ".dmg";
             setURL(offer, site + "/downloads/" + offer.artifactFilename);
         }},
        {"a query",
         [&](auto& offer, double&) {
             setURL(offer, site + "/downloads/Quillmark-1.5.0.dmg?x=1");
         }},
        {"a fragment",
         [&](auto& offer, double&) {
             setURL(offer, site + "/downloads/Quillmark-1.5.0.dmg#x");
         }},
        {"user information",
         [&](auto& offer, double&) {
             setURL(offer, "https://user@127.0.0.1:" + std::to_string(server.port()) +
                               "/downloads/Quillmark-1.5.0.dmg");
         }},
        {"plain http",
         [&](auto& offer, double&) {
             setURL(offer,
                    "http://127.0.0.1:" + std::to_string(server.port()) + "/downloads/Quillmark-1.5.0.dmg");
         }},
        {"below a site path",
         [&](auto& offer, double&) {
             setURL(offer, site + "/app/downloads/Quillmark-1.5.0.dmg");
         }},
        {"another folder",
         [&](auto& offer, double&) {
             setURL(offer, site + "/releases/Quillmark-1.5.0.dmg");
         }},
        {"another file",
         [&](auto& offer, double&) {
             setURL(offer, site + "/downloads/Other.dmg");
         }},
        {"an upper-case digest",
         [](auto& offer, double&) {
             for (auto& c : offer.artifactSHA256) {
                 // The digits stay as they are and only the letters a to f change, so the digest
                 // has the same value in another spelling. The cast to unsigned char is needed
                 // because toupper is undefined for negative values.
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             }
         }},
        {"a short digest",
         [](auto& offer, double&) {
             // Leaves 63 hexadecimal digits where a SHA-256 digest has 64.
             offer.artifactSHA256.pop_back();
         }},
    };
    for (const auto& c : cases) {
        auto offer = release();
        double timeout = 60.0;
        c.change(offer, timeout);
        const auto outcome = download(offer, timeout);
        ASSERT_TRUE(std::holds_alternative<Kind>(outcome)) << c.name;
        EXPECT_EQ(std::get<Kind>(outcome), Kind::invalidRelease) << c.name;
    }
    // Both checks have to come before the successful download at the end, which makes a request
    // and creates the folders.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(fs::exists(root.parent_path()));
    // A timeout of exactly 60 seconds passes.
    EXPECT_TRUE(std::holds_alternative<QuillmarkVerifiedUpdateArtifact>(download(release(), 60.0)));
}

TEST_F(QuillmarkUpdateDownloaderTest, aWrongAnswerFailsAndLeavesNoFolder) {
    Bytes altered = image;
    // XOR with 0xff flips all eight bits, so the byte is certain to differ whatever it was. The
    // length stays the same, and only the digest can reveal the change.
    altered[100] ^= 0xff;
    struct Case {
        const char* name;
        TestResponse answer;
        Kind expected;
        // Zero stands for no recorded status, which is what the cases that do not fail on the
        // status expect.
        int status;
    };
    TestResponse partial = imageAnswer();
    partial.status = 206;
    TestResponse notFound = imageAnswer();
    notFound.status = 404;
    // A 206 is refused even though its body is the complete image. The redirect must end as 302:
    // if it were followed, the next request would get the default answer, which is the full image.
    // One byte too few is a size mismatch found at the end, while one byte too many exceeds the
    // limit given to the transfer.
    const std::vector<Case> cases = {
        {"206", partial, Kind::HTTPStatus, 206},
        {"404", notFound, Kind::HTTPStatus, 404},
        {"a redirect", TestResponse::redirect(server.url("/downloads/Other.dmg"), 302), Kind::HTTPStatus,
         302},
        {"a short body", imageAnswer(Bytes(image.begin(), image.end() - 1)), Kind::sizeMismatch, 0},
        {"a longer body", imageAnswer([&] {
             Bytes longer = image;
             longer.push_back(0);
             return longer;
         }()),
         Kind::responseTooLarge, 0},
        {"another content", imageAnswer(altered), Kind::hashMismatch, 0},
    };
    for (const auto& c : cases) {
        // The queued answer is used up by the single request that this download makes, so the
        // cases do not run into one another.
        server.enqueue(c.answer);
        lastStatus = 0;
        const auto outcome = download();
        ASSERT_TRUE(std::holds_alternative<Kind>(outcome)) << c.name;
        EXPECT_EQ(std::get<Kind>(outcome), c.expected) << c.name;
        EXPECT_EQ(lastStatus, c.status) << c.name;
        EXPECT_TRUE(entriesOf(root).empty()) << c.name;
    }
}

TEST_F(QuillmarkUpdateDownloaderTest, aSymbolicLinkInPlaceOfTheRootOrItsParentIsNeverFollowedOrRemoved) {
    const fs::path target = temporary / "target";
    fs::create_directory(target);
    writeFile(target / "keep", "keep");
    // Remembered because the downloader gives its own folders mode 0700. A mode set through the
    // link would show up here as a change to the target.
    const unsigned targetMode = modeOf(target);
    for (const fs::path& link : {root, root.parent_path()}) {
        // Clears the previous round. In the first round the parent is a real directory and the
        // root is the link; in the second the parent itself is the link. remove_all deletes links
        // without following them, so the target survives.
        fs::remove_all(root.parent_path());
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(target, link);
        const auto outcome = download();
        ASSERT_TRUE(std::holds_alternative<Kind>(outcome)) << link;
        EXPECT_EQ(std::get<Kind>(outcome), Kind::localFileFailure) << link;
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        // With the parent as the link, following it would create the root's folder inside the
        // target, next to the kept file.
        EXPECT_EQ(entriesOf(target), std::vector<fs::path>{target / "keep"}) << link;
        EXPECT_EQ(modeOf(target), targetMode) << link;
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(QuillmarkUpdateDownloaderTest, aSecondHardLinkFailsTheNextValidationByPhase) {
    const fs::path link = temporary / "second-link.dmg";
    // A hard link changes neither the bytes nor the size, only the link count, which goes from 1
    // to 2. The validation has to look at more than the content to notice it.
    const auto makeLink = [&](const fs::path& file) {
        fs::create_hard_link(file, link);
    };
    struct Case {
        const char* name;
        Interference* phase;
        Kind expected;
    };
    // The expected kind names the phase in which the change is found: the digest validation after
    // the transfer, then marking, then the signature check.
    const std::vector<Case> cases = {
        {"after the transfer", &afterTransfer, Kind::hashMismatch},
        {"while marking", &duringQuarantine, Kind::quarantineFailure},
        {"while checking the signature", &duringSignatureCheck, Kind::signatureValidationFailed},
    };
    for (const auto& c : cases) {
        // create_hard_link fails if the name is taken, so the link left by the previous case has
        // to go first. Removing a file that is not there is no error.
        fs::remove(link);
        c.phase->action = makeLink;
        const auto outcome = download();
        // Cleared at once, so that the next case disturbs its own phase only and the last download
        // below runs undisturbed.
        c.phase->action = nullptr;
        ASSERT_TRUE(std::holds_alternative<Kind>(outcome)) << c.name;
        EXPECT_EQ(std::get<Kind>(outcome), c.expected) << c.name;
        EXPECT_TRUE(entriesOf(root).empty()) << c.name;
    }

    fs::remove(link);
    const auto artifact = std::get<QuillmarkVerifiedUpdateArtifact>(download());
    // The same change after a successful download is reported as a local file failure when the
    // artifact is opened, and the callback must not run at all.
    makeLink(artifact.fileURL);
    bool ran = false;
    try {
        artifact.withValidatedFile([&](const fs::path&) { ran = true; });
        ADD_FAILURE() << "opened with a second link";
    } catch (const QuillmarkUpdateDownloadError& error) {
        EXPECT_EQ(error.kind(), Kind::localFileFailure);
    }
    EXPECT_FALSE(ran);
}

TEST_F(QuillmarkUpdateDownloaderTest, anImageAlteredAfterVerificationIsNotOpened) {
    const auto artifact = std::get<QuillmarkVerifiedUpdateArtifact>(download());
    {
        // Opening for both input and output keeps the existing content, where output alone would
        // truncate the file. One byte is overwritten in place, so path and size stay as they were,
        // and closing the stream at the end of the block flushes the change before the check.
        std::fstream file(artifact.fileURL, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(10);
        file.put('\x5a');
    }
    bool ran = false;
    try {
        artifact.withValidatedFile([&](const fs::path&) { ran = true; });
        ADD_FAILURE() << "opened an altered image";
    } catch (const QuillmarkUpdateDownloadError& error) {
        EXPECT_EQ(error.kind(), Kind::localFileFailure);
    }
    EXPECT_FALSE(ran);

    // Replaced by another file under the same name.
    const auto second = std::get<QuillmarkVerifiedUpdateArtifact>(download());
    fs::remove(second.fileURL);
    // The new file has the very same bytes, so size and digest still match. The refusal has to
    // come from the file no longer being the one that was verified.
    std::ofstream(second.fileURL, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    EXPECT_THROW(second.withValidatedFile([](const fs::path&) {}), QuillmarkUpdateDownloadError);
}

TEST_F(QuillmarkUpdateDownloaderTest, signatureAndMarkFailuresRemoveTheFolder) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Kind expected;
    };
    // The arrangements pile up, as nothing is undone between cases. When the running signature is
    // removed, the image from the case before is still unacceptable, yet the missing running
    // signature is what gets reported. In the last case both problems remain, but marking comes
    // before the signature check and fails first. Reordering the list can change the expected
    // kinds.
    const std::vector<Case> cases = {
        {"an image of another team",
         [&] {
             // The other publisher uses the same signing anchor, so its certificates lead to a
             // trusted root and only the team differs from that of the running executable.
             image = TestPublisher(signingAnchor, TestPublisherOptions{"ZZZZZ99999"})
                         .signedDiskImage(Bytes(5000, 1));
             server.setDefaultResponse(imageAnswer());
         },
         Kind::signatureValidationFailed},
        {"an unsigned image",
         [&] {
             image = testing::unsignedDiskImage(Bytes(5000, 1));
             server.setDefaultResponse(imageAnswer());
         },
         Kind::signatureValidationFailed},
        {"a signed image carrying a blob nothing signs",
         [&] {
             const auto parts = publisher.signatureParts(Bytes(5000, 1));
             auto entries = parts.entries();
             // Appends an extra blob of 100,000 bytes to the entries of a valid signature. The
             // signed data is left as it was, so the image has to be refused for carrying
             // something the signature does not cover.
             entries.emplace_back(0x10001, testing::blobWrapper(Bytes(100'000, 0x61)));
             image = testing::diskImage(parts.data, entries);
             server.setDefaultResponse(imageAnswer());
         },
         Kind::signatureValidationFailed},
        {"no running signature", [&] { fs::remove(executable.string() + ".p7s"); },
         Kind::runningSignatureUnavailable},
        {"a mark refused",
         [&] {
             duringQuarantine.action = [](const fs::path& file) {
                 // User attributes cannot be set on a symbolic link.
                 const fs::path moved = file.string() + ".moved";
                 // The real file moves aside within the same folder and a link takes its name. The
                 // empty root afterwards shows that the whole folder was removed, including the
                 // moved file that the downloader did not create.
                 fs::rename(file, moved);
                 fs::create_symlink(moved, file);
             };
         },
         Kind::quarantineFailure},
    };
    for (const auto& c : cases) {
        c.arrange();
        const auto outcome = download();
        ASSERT_TRUE(std::holds_alternative<Kind>(outcome)) << c.name;
        EXPECT_EQ(std::get<Kind>(outcome), c.expected) << c.name;
        EXPECT_TRUE(entriesOf(root).empty()) << c.name;
    }
}

TEST_F(QuillmarkUpdateDownloaderTest, theMarkFailsWhereUserAttributesAreRefused) {
    const fs::path file = temporary / "image.dmg";
    writeFile(file, "image");
    const fs::path link = temporary / "link.dmg";
    fs::create_symlink(file, link);
    FoundationQuillmarkUpdateArtifactQuarantiner quarantiner;
    // Both a link and a missing file end in a system_error, which the downloader reports as a
    // quarantine failure.
    EXPECT_THROW(quarantiner.quarantine(link, release().downloadURL), std::system_error);
    EXPECT_THROW(quarantiner.quarantine(temporary / "missing.dmg", release().downloadURL), std::system_error);
    // The link points at this file, so a mark found here would mean that the link had been
    // followed.
    EXPECT_EQ(FileOriginMark::read(file), std::nullopt);
}

TEST_F(QuillmarkUpdateDownloaderTest, cancellingDuringTheTransferRemovesTheFolder) {
    // The delay is far longer than the test needs, so the cancellation arrives while the answer is
    // still outstanding.
    server.enqueue(imageAnswer().withDelay(10s));
    const auto subject = downloader();
    const auto offer = release();
    const auto task =
        spawnTask(context.get_executor(), [subject, offer] { return subject.download(offer, 60.0); });
    // Waits until the server has seen the request. By then the private folder has to exist
    // already, because it is made before the network is used.
    ASSERT_TRUE(runUntil(context, [&] { return server.requestCount() == 1; }));
    EXPECT_EQ(entriesOf(root).size(), 1u);
    task.cancel();
    // Cancelling only asks the task to stop. The folder is removed while the task unwinds, so the
    // test waits for the end before looking at the disk.
    ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
    EXPECT_THROW(runTask(context, [&task] { return task.value(); }), CancellationError);
    EXPECT_TRUE(entriesOf(root).empty());
}

TEST_F(QuillmarkUpdateDownloaderTest, theSweepRemovesOnlyOurUUIDFoldersDirectlyUnderTheRoot) {
    fs::create_directories(root);
    const std::string stale = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    const std::string kept = "0D3B5A5E-6C1F-4E0A-9A53-2B7C4E1F8A90";
    const fs::path outside = temporary / "outside";
    fs::create_directory(outside);
    writeFile(outside / "keep", "keep");
    struct Entry {
        std::string name;
        std::function<void(const fs::path&)> make;
        bool removed;
    };
    const auto folder = [](const fs::path& path) {
        fs::create_directory(path);
        writeFile(path / "Quillmark.dmg", "image");
    };
    // Only a real directory whose name is a UUID in upper case, and which is not listed as kept,
    // may go. The lower-case UUID, the plain name, the name with its first character replaced by a
    // dot, the regular file and the link all fail one of these conditions and stay.
    const std::vector<Entry> entries = {
        {stale, folder, true},
        {kept, folder, false},
        {"6f9619ff-8b86-4011-b42d-00c04fc964fe", folder, false},
        {"Quillmark", folder, false},
        {"." + stale.substr(1), folder, false},
        {"6F9619FF-8B86-4011-B42D-00C04FC964FD", [](const fs::path& path) { writeFile(path, "file"); },
         false},
        {"6F9619FF-8B86-4011-B42D-00C04FC964FC",
         [&](const fs::path& path) { fs::create_directory_symlink(outside, path); }, false},
    };
    for (const auto& entry : entries) {
        entry.make(root / entry.name);
    }
    // Appending an empty component adds a trailing separator to both paths. The sweep must still
    // recognise the root and match the kept folder, although std::filesystem counts a path with a
    // trailing separator as different from one without.
    QuillmarkUpdateDownloader::removeStaleArtifacts(root / "", {root / kept / ""});
    for (const auto& entry : entries) {
        // symlink_status looks at the entry itself, so the link is judged by its own presence and
        // not by that of its target.
        EXPECT_EQ(fs::symlink_status(root / entry.name).type() == fs::file_type::not_found, entry.removed)
            << entry.name;
    }
    // Shows that the sweep did not reach through the link and empty the folder behind it.
    EXPECT_TRUE(fs::exists(outside / "keep"));

    // Nothing happens without an absolute root, or when the root is a link.
    QuillmarkUpdateDownloader::removeStaleArtifacts("relative/root", {});
    const fs::path linkedRoot = temporary / "linked";
    fs::create_directory_symlink(root, linkedRoot);
    // The first sweep removed this folder, so it is made again to give the sweep through the link
    // something it would otherwise delete.
    folder(root / stale);
    QuillmarkUpdateDownloader::removeStaleArtifacts(linkedRoot, {});
    EXPECT_TRUE(fs::exists(root / stale));
}

TEST_F(QuillmarkUpdateDownloaderTest,
       theDefaultRootIsTheUsersOwnWhateverAnotherUserMadeInTheTemporaryDirectory) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making a folder of another owner needs root";
    }
    constexpr uid_t anotherUser = 65534;
    const fs::path shared = temporary / "tmp";
    const fs::path cache = temporary / "cache";
    // Restores the variables when the test ends, also when an assertion leaves it early.
    ScopedEnvironment environment;
    environment.set("TMPDIR", shared.string());
    environment.set("XDG_CACHE_HOME", cache.string());
    useDefaultRoot = true;
    // Makes the two levels the downloader would use below a given folder and hands both to the
    // other user. The lambda returns void because ASSERT_EQ needs that, and a failed assertion
    // leaves only the lambda, not the test.
    const auto madeByAnotherUser = [&](const fs::path& folder) {
        fs::create_directories(folder / "Verified Updates");
        ASSERT_EQ(::chown(folder.c_str(), anotherUser, anotherUser), 0);
        ASSERT_EQ(::chown((folder / "Verified Updates").c_str(), anotherUser, anotherUser), 0);
    };
    madeByAnotherUser(shared / "Quillmark");

    // The cache folder does not exist yet either.
    const auto outcome = download();
    ASSERT_TRUE(std::holds_alternative<QuillmarkVerifiedUpdateArtifact>(outcome));
    const auto& artifact = std::get<QuillmarkVerifiedUpdateArtifact>(outcome);
    // The artifact lies below the cache folder even though TMPDIR points at the shared one, so a
    // folder prepared there by someone else cannot get in the way.
    EXPECT_EQ(artifact.fileURL.parent_path().parent_path(), cache / "Quillmark" / "Verified Updates");
    EXPECT_EQ(contentOf(artifact.fileURL), image);
    // The cache folder did not exist before, so the downloader made it and gave it the same
    // private mode as the folders below.
    EXPECT_EQ(modeOf(cache), 0700u);
    EXPECT_EQ(modeOf(cache / "Quillmark"), 0700u);
    EXPECT_TRUE(entriesOf(shared / "Quillmark" / "Verified Updates").empty());

    // Another user's folder in the cache is refused, as anywhere else.
    fs::remove_all(cache / "Quillmark");
    // The cache folder still belongs to the current user, and only the levels inside it change
    // owner. The failure shows that ownership is checked below the cache folder as well.
    madeByAnotherUser(cache / "Quillmark");
    const auto refused = download();
    ASSERT_TRUE(std::holds_alternative<Kind>(refused));
    EXPECT_EQ(std::get<Kind>(refused), Kind::localFileFailure);
}

TEST(QuillmarkUpdateDownloaderDefaultsTest, theDefaultRootIsInTheUsersCacheFolder) {
    ScopedEnvironment environment;
    environment.set("HOME", "/home/someone");
    const fs::path belowHome = "/home/someone/.cache/Quillmark/Verified Updates/";
    // An absolute cache path is used as it is, while an unset or relative one falls back to .cache
    // below HOME. The expected paths end in a separator because path comparison would treat them
    // as different without it.
    const std::vector<std::pair<std::optional<std::string>, fs::path>> cases = {
        {"/var/cache/someone", "/var/cache/someone/Quillmark/Verified Updates/"},
        {std::nullopt, belowHome},
        {"", belowHome},
        {"relative/cache", belowHome},
    };
    for (const auto& [cache, expected] : cases) {
        environment.set("XDG_CACHE_HOME", cache);
        EXPECT_EQ(QuillmarkUpdateDownloader::defaultTemporaryRoot(), expected) << cache.value_or("unset");
    }
    // A cache folder that is a link to another disk is followed.
    TemporaryDirectory temporary;
    fs::create_directory(temporary / "disk");
    fs::create_directory_symlink(temporary / "disk", temporary / "cache");
    environment.set("XDG_CACHE_HOME", (temporary / "cache").string());
    // canonical needs an existing path, so only the disk folder is resolved and the levels not yet
    // created are appended. The temporary directory may itself lie behind a link, which is why the
    // plain path would not be a reliable expectation.
    EXPECT_EQ(QuillmarkUpdateDownloader::defaultTemporaryRoot(),
              fs::canonical(temporary / "disk") / "Quillmark" / "Verified Updates" / "");
}

} // namespace
} // namespace quillmark
