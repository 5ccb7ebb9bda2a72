/*
 * Runs the artifact download against a local HTTPS server and checks both the answer and the bytes
 * left in the destination file. A test queues a response, starts the transfer on the fixture's
 * io_context and then looks at the outcome, the file and the number of requests the server saw.
 * That count shows whether a refusal or cancellation came before anything was sent. The cases
 * cover size limits with and without an announced length, redirects, a writer already taken, and
 * cancellation before and during a transfer.
 */
#include "platform/FileIdentity.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/async/OneShotEvent.hpp"
#include "platform/async/TaskHandle.hpp"
#include "support/AsyncTesting.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TemporaryDirectory.hpp"
#include "updates/QuillmarkUpdateArtifactDestination.hpp"
#include "updates/QuillmarkUpdateDownloadError.hpp"
#include "updates/URLSessionQuillmarkUpdateArtifactHTTPTransport.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillmark {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::runTask;
using testing::runUntil;
using testing::TemporaryDirectory;
using testing::TestCertificateAuthority;
using testing::TestResponse;
using Kind = QuillmarkUpdateDownloadError::Kind;

// The repeating alphabet makes lost or misplaced bytes visible in a comparison: index 25 holds z
// and index 26 holds a again.
std::string bodyOf(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + i % 26);
    }
    return body;
}

// A file that cannot be opened also reads as an empty string, so an empty result does not prove
// that the file exists.
std::string contentOf(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
}

// Members are built in the order they are declared, and later ones use earlier ones: the server
// and the transport need the authority, the folder needs the root. The constructor body runs after
// them, and makes the folder before the destination inside it.
class ArtifactTransportTest : public ::testing::Test {
protected:
    ArtifactTransportTest() {
        ::mkdir(folder.c_str(), 0700);
        destination = QuillmarkUpdateArtifactDestination::create(
            folder / "Quillmark.dmg", folder, root.path(), *ownedDirectoryIdentity(root.path()));
    }

    HttpRequest request(std::string_view path = "/downloads/Quillmark.dmg") const {
        HttpRequest made;
        // parse_uri gives a view into the text it was handed, so the owning url is made within the
        // same expression, while that text still exists.
        made.url = boost::urls::url(*boost::urls::parse_uri(server.url(path)));
        made.timeout = std::chrono::duration<double>(10.0);
        return made;
    }

    asio::awaitable<QuillmarkUpdateArtifactHTTPResponse> download(HttpRequest made, std::int64_t maximum) {
        auto transfer = transport.download(std::move(made), destination, maximum);
        co_return co_await std::move(transfer);
    }

    // The response, or the download error's kind.
    std::variant<QuillmarkUpdateArtifactHTTPResponse, Kind> run(std::int64_t maximum) {
        // Only download errors become a value. Anything else, such as the time-out error of
        // runTask, leaves this method and fails the test, as does std::get on the alternative that
        // was not returned.
        try {
            return runTask(context, [this, maximum] { return download(request(), maximum); });
        } catch (const QuillmarkUpdateDownloadError& error) {
            return error.kind();
        }
    }

    std::string written() const { return contentOf(destination->fileURL()); }

    asio::io_context context;
    TestCertificateAuthority authority;
    HttpsTestServer server{authority};
    TemporaryDirectory root;
    std::filesystem::path folder = root / "0D3B5A5E-6C1F-4E0A-9A53-2B7C4E1F8A90";
    std::shared_ptr<QuillmarkUpdateArtifactDestination> destination;
    URLSessionQuillmarkUpdateArtifactHTTPTransport transport{
        HttpSessionConfiguration{authority.certificatePEM()}};
};

TEST_F(ArtifactTransportTest, streamsTheBodyIntoTheFileAndReportsStatusAddressAndCount) {
    const std::string body = bodyOf(100'000);
    TestResponse answer;
    answer.body = body;
    server.enqueue(answer);
    // The maximum equals the body's size, so this also shows that the limit itself is still
    // allowed.
    const auto outcome = run(100'000);
    const QuillmarkUpdateArtifactHTTPResponse expected{200, request().url, 100'000};
    EXPECT_EQ(std::get<QuillmarkUpdateArtifactHTTPResponse>(outcome), expected);
    EXPECT_EQ(written(), body);
}

TEST_F(ArtifactTransportTest, anAnnouncedLengthAboveTheMaximumWritesNothing) {
    TestResponse answer;
    answer.body = bodyOf(1001);
    server.enqueue(answer);
    EXPECT_EQ(std::get<Kind>(run(1000)), Kind::responseTooLarge);
    EXPECT_EQ(written(), "");
}

TEST_F(ArtifactTransportTest, anUnannouncedBodyStopsBeforeTheChunkThatPassesTheMaximum) {
    TestResponse answer;
    answer.chunked = true;
    // One byte over the limit, 8193 against 8192, and with no length announced the excess can only
    // be noticed as the body arrives.
    answer.body = bodyOf(8 * 1024 + 1);
    server.enqueue(answer);
    EXPECT_EQ(std::get<Kind>(run(8 * 1024)), Kind::responseTooLarge);
    const std::string kept = written();
    // How much was written depends on how the body was split on arrival, so the test accepts 1 to
    // 8192 bytes, provided they are the start of the body.
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LE(kept.size(), 8u * 1024);
    EXPECT_EQ(kept, answer.body.substr(0, kept.size()));
}

TEST_F(ArtifactTransportTest, aRedirectIsTheAnswerFromTheRequestedAddress) {
    TestResponse answer = TestResponse::redirect(server.url("/elsewhere.dmg"), 302);
    answer.body = "moved";
    server.enqueue(answer);
    const auto response = std::get<QuillmarkUpdateArtifactHTTPResponse>(run(1000));
    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(response.finalURL.buffer(), request().url.buffer());
    // The redirect's own body, the five letters of "moved", is what gets written; the single
    // request shows that the new address was not fetched.
    EXPECT_EQ(response.bytesWritten, 5);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ArtifactTransportTest, refusesBeforeSendingWithoutAMaximumOrAWriter) {
    EXPECT_EQ(std::get<Kind>(run(0)), Kind::invalidRelease);
    (void)destination->makeWriter();
    // The test has just taken the writer itself, so this download finds none left and fails
    // although its maximum is valid.
    EXPECT_EQ(std::get<Kind>(run(1000)), Kind::localFileFailure);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ArtifactTransportTest, cancellingWhileTheAnswerIsUnderWayEndsTheCallOnce) {
    TestResponse slow;
    slow.body = bodyOf(10);
    server.enqueue(std::move(slow).withDelay(10s));
    int resumed = 0;
    const auto task = spawnTask(context.get_executor(), [this, &resumed]() -> asio::awaitable<void> {
        try {
            co_await download(request(), 1000);
        } catch (const CancellationError&) {
            ++resumed;
            // Rethrown so that the task still ends as cancelled; the counter only records how
            // often the awaiting coroutine was resumed with the error.
            throw;
        }
    });
    // Waits until the server has seen the request, so that the cancellation meets a transfer under
    // way and not one yet to start.
    ASSERT_TRUE(runUntil(context, [&] { return server.requestCount() == 1; }));
    task.cancel();
    ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(written(), "");
}

TEST_F(ArtifactTransportTest, aCallerCancelledBeforeTheTransferStartsSendsNothing) {
    OneShotEvent ready;
    const auto task = spawnTask(context.get_executor(), [this, &ready]() -> asio::awaitable<void> {
        co_await ready.wait();
        co_await download(request(), 1000);
    });
    task.cancel();
    // The condition never holds, so this simply runs the context for 50 ms and its false result is
    // expected. The task handles the cancellation while the event is still unset.
    runUntil(
        context, [] { return false; }, 50ms);
    ready.set();
    ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
    EXPECT_THROW(runTask(context, [&task] { return task.value(); }), CancellationError);
    EXPECT_EQ(server.requestCount(), 0u);
}

} // namespace
} // namespace quillmark
