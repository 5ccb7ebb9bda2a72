/*
 * Runs an HTTP session against a local HTTPS server and checks both sides: what the caller gets
 * back and what the server saw arrive. Requests are coroutines on one io_context that advances
 * only while the test's thread drives it through runTask, runUntil or poll; the session does its
 * transfers on a thread of its own. The cancellation and teardown tests depend on an order of
 * steps: spawn a task, drive the context until the server has counted the request, end something,
 * then drive until the task has finished. Scripted answers come from a queue first and from the
 * server's default response once that is empty, so request counts and queue contents carry over
 * between the steps of one test.
 */
#include "platform/async/Actor.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/http/NetworkError.hpp"
#include "support/AsyncTesting.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/LocalPorts.hpp"

#include <boost/asio/io_context.hpp>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <thread>

namespace quillmark {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::runTask;
using testing::runUntil;
using testing::TestCertificateAuthority;
using testing::TestResponse;

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}
std::string text(const std::vector<std::uint8_t>& data) {
    return {data.begin(), data.end()};
}

// Each test gets a new server and a new session, so request counts start at zero and no connection
// is left over from another test.
class HttpSessionTest : public ::testing::Test {
protected:
    // The ten second timeout bounds a request that hangs, so it ends as a failure instead of
    // blocking the run. Tests change the returned request where they need another method, URL or
    // timeout.
    HttpRequest get(std::string_view path) const {
        HttpRequest request;
        request.url = boost::urls::url(server.url(path));
        request.timeout = 10s;
        return request;
    }

    // Blocks the test's thread by driving the context until the coroutine ends, and rethrows what
    // it threw. Capturing the parameters by reference works because this frame outlives the
    // coroutine. The default limit is 1 << 20, or 1,048,576 bytes.
    HttpResponse fetch(HttpSession& from, HttpRequest request, std::uint64_t limit = 1 << 20) {
        return runTask(context, [&]() -> asio::awaitable<HttpResponse> {
            co_return co_await from.data(request, limit);
        });
    }
    HttpResponse fetch(HttpRequest request, std::uint64_t limit = 1 << 20) {
        return fetch(session, std::move(request), limit);
    }

    // The libcurl code of the NetworkError the request fails with, or -1.
    int failureCode(HttpSession& from, HttpRequest request) {
        // Only NetworkError is turned into a number. A CancellationError or std::invalid_argument
        // passes through and fails the calling test, so those outcomes cannot be mistaken for a
        // transport failure. libcurl's codes are not negative, which keeps -1 free to mean that
        // the request succeeded.
        try {
            fetch(from, std::move(request));
        } catch (const NetworkError& error) {
            return error.curlCode();
        }
        return -1;
    }

    // Declared first so it outlives the session, whose thread may still be posting into it.
    asio::io_context context;
    // Must stay above the server and the session: members are built in declaration order and both
    // initialisers below use it.
    TestCertificateAuthority authority;
    HttpsTestServer server{authority};
    // Trusts the certificate authority that the server's certificate comes from; without it every
    // handshake with this server would fail.
    HttpSession session{HttpSessionConfiguration{authority.certificatePEM()}};
};

// Checks a request in both directions: method, target, headers and body as the server received
// them, then status, headers and body as the caller got them.
TEST_F(HttpSessionTest, sendsTheRequestAsGivenAndReportsTheFinalResponse) {
    server.enqueue(TestResponse::json(201, R"({"ok":true})").withHeader("X-Answer", "42"));
    HttpRequest request = get("/publish?x=1");
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"X-Quillmark-Test", "yes"}};
    request.body = bytes(R"({"a":1})");
    const auto response = fetch(request);

    EXPECT_EQ(response.statusCode, 201);
    // The server sent "X-Answer"; looking it up in another case checks that header names match
    // regardless of case, as does the next line.
    EXPECT_EQ(response.headerValue("x-answer"), "42");
    EXPECT_EQ(response.headerValue("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(text(response.body), R"({"ok":true})");
    EXPECT_EQ(response.bodyBytes, response.body.size());
    EXPECT_FALSE(response.bodyExceededLimit);
    EXPECT_EQ(response.url, request.url);

    ASSERT_EQ(server.requestCount(), 1u);
    const auto seen = server.requests().front();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/publish?x=1");
    EXPECT_EQ(seen.body, R"({"a":1})");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.header("X-Quillmark-Test"), "yes");
    // libcurl can add an Expect header to an upload on its own, so its absence has to be checked
    // and does not follow from the caller leaving it out.
    EXPECT_FALSE(seen.header("Expect"));
    EXPECT_FALSE(seen.header("Cookie"));
    EXPECT_FALSE(seen.header("Authorization"));

    // Without a Content-Type of the caller's, none is sent.
    HttpRequest bare = get("/bare");
    bare.method = "PUT";
    bare.body = bytes("raw");
    fetch(bare);
    EXPECT_EQ(server.requests().back().method, "PUT");
    // libcurl labels post data as application/x-www-form-urlencoded unless told otherwise, which
    // would misdescribe these raw bytes.
    EXPECT_FALSE(server.requests().back().header("Content-Type"));
}

TEST_F(HttpSessionTest, redirectIsNeverFollowed) {
    for (const int status : {301, 302, 307, 308}) {
        // The count grows over the four rounds, so each round compares with its own start.
        // Following the redirect would add two requests instead of one.
        const auto before = server.requestCount();
        server.enqueue(TestResponse::redirect(server.url("/elsewhere"), status));
        const auto request = get("/start");
        const auto response = fetch(request);
        EXPECT_EQ(response.statusCode, status);
        EXPECT_EQ(response.headerValue("Location"), server.url("/elsewhere"));
        EXPECT_EQ(response.url, request.url);
        EXPECT_EQ(server.requestCount(), before + 1);
    }
}

// The limit is inclusive and the body is cut only between chunks. With an announced length the
// decision comes before any data: 4097 against 4096 keeps 0 bytes. A chunked body announces no
// total, so chunks are kept while they fit: with a limit of 3000, two chunks of 1024 give 2048 and
// a third would make 3072, so 2048 bytes remain and the response is marked as exceeded.
TEST_F(HttpSessionTest, collectedBodyStopsAtTheLimit) {
    struct Case {
        const char* name;
        std::size_t bodySize;
        bool chunked;
        std::uint64_t limit;
        std::size_t kept;
        bool exceeded;
    };
    const Case cases[] = {
        {"exactly the limit", 4096, false, 4096, 4096, false},
        {"announced one above", 4097, false, 4096, 0, true},
        {"chunked within", 3000, true, 3000, 3000, false},
        // Chunks of 1024: the fourth would pass 3000.
        {"chunked past", 5000, true, 3000, 2048, true},
        {"empty body, no room", 0, false, 0, 0, false},
    };
    for (const auto& c : cases) {
        TestResponse answer;
        answer.body = std::string(c.bodySize, 'b');
        answer.chunked = c.chunked;
        server.enqueue(answer);
        const auto response = fetch(get("/body"), c.limit);
        EXPECT_EQ(response.statusCode, 200) << c.name;
        EXPECT_EQ(response.body.size(), c.kept) << c.name;
        // The byte count reports what was kept, not what the server meant to send.
        EXPECT_EQ(response.bodyBytes, c.kept) << c.name;
        EXPECT_EQ(response.bodyExceededLimit, c.exceeded) << c.name;
    }
}

TEST_F(HttpSessionTest, streamedBodyGoesToTheSinkWithinTheLimit) {
    TestResponse answer;
    answer.body = std::string(5000, 's');
    answer.chunked = true;
    server.setDefaultResponse(answer);

    std::string received;
    // Clears the buffer before each run, so its size afterwards belongs to that run alone. The
    // sink may append without a lock because the test's thread reads the buffer only after runTask
    // has returned.
    const auto stream = [&](std::uint64_t limit) {
        received.clear();
        return runTask(context, [&]() -> asio::awaitable<HttpResponse> {
            co_return co_await session.stream(get("/file"), limit, [&](std::span<const std::uint8_t> chunk) {
                received.append(chunk.begin(), chunk.end());
            });
        });
    };
    auto whole = stream(5000);
    EXPECT_EQ(received, answer.body);
    EXPECT_EQ(whole.bodyBytes, 5000u);
    // Streamed bytes go to the sink only; the response carries their count but no copy of them.
    EXPECT_TRUE(whole.body.empty());
    EXPECT_FALSE(whole.bodyExceededLimit);

    auto cut = stream(4999);
    EXPECT_TRUE(cut.bodyExceededLimit);
    EXPECT_EQ(cut.bodyBytes, received.size());
    // Four chunks of 1024 make 4096. The last 904 bytes would bring the total to 5000, one above
    // the limit, so that chunk is withheld entirely rather than trimmed.
    EXPECT_EQ(received.size(), 4096u);

    // The announced length already passes the limit: nothing reaches the sink.
    TestResponse announced;
    // Not chunked, so the server announces 100 bytes against a limit of 99. Being queued, this
    // answer is used ahead of the chunked default.
    announced.body = std::string(100, 'a');
    server.enqueue(announced);
    auto refused = stream(99);
    EXPECT_TRUE(refused.bodyExceededLimit);
    EXPECT_TRUE(received.empty());

    // A failing sink stops the transfer and its error reaches the caller.
    struct DiskFull : std::runtime_error {
        DiskFull() : std::runtime_error("disk full") {}
    };
    // Expecting the local type DiskFull shows that the sink's own exception arrives unchanged, not
    // wrapped in a NetworkError.
    EXPECT_THROW(runTask(context,
                         [&]() -> asio::awaitable<void> {
                             co_await session.stream(get("/file"), 5000,
                                                     [](std::span<const std::uint8_t>) { throw DiskFull(); });
                         }),
                 DiskFull);
}

// Each case breaks at a different point below HTTP: connecting, waiting, reading the answer,
// checking the certificate, and choosing the protocol. The expected libcurl code tells them apart.
TEST_F(HttpSessionTest, failuresBelowHttpAreNetworkErrors) {
    auto closed = get("/");
    closed.url = boost::urls::url("https://127.0.0.1:" + std::to_string(testing::closedLocalPort()) + "/");
    EXPECT_EQ(failureCode(session, closed), CURLE_COULDNT_CONNECT);

    // The answer is held back for five seconds, far beyond the 200 ms the request allows.
    server.enqueue(TestResponse::json(200, "{}").withDelay(5s));
    auto slow = get("/slow");
    slow.timeout = 200ms;
    EXPECT_EQ(failureCode(session, slow), CURLE_OPERATION_TIMEDOUT);

    // libcurl tries a request once more when a reused connection closes without an answer, so
    // every answer is none here.
    server.setDefaultResponse(TestResponse::noAnswer());
    const int dropped = failureCode(session, get("/dropped"));
    // Depending on how the closing of the connection is noticed, libcurl reports either an empty
    // reply or a receive error, so both are accepted.
    EXPECT_TRUE(dropped == CURLE_GOT_NOTHING || dropped == CURLE_RECV_ERROR) << dropped;
    // With ordinary answers restored, a certificate that was wrongly accepted below would give -1
    // instead of another connection error.
    server.setDefaultResponse(TestResponse());

    // The system store does not know the test authority, nor does a session trusting another one.
    HttpSession systemTrust;
    EXPECT_EQ(failureCode(systemTrust, get("/")), CURLE_PEER_FAILED_VERIFICATION);
    TestCertificateAuthority stranger("Untrusted CA");
    HttpSession trustsStranger{HttpSessionConfiguration{stranger.certificatePEM()}};
    EXPECT_EQ(failureCode(trustsStranger, get("/")), CURLE_PEER_FAILED_VERIFICATION);
    // The reverse case: the session keeps its usual trust, but the server presents a certificate
    // from the other authority.
    HttpsTestServer impostor(stranger);
    auto toImpostor = get("/");
    toImpostor.url = boost::urls::url(impostor.url("/"));
    EXPECT_EQ(failureCode(session, toImpostor), CURLE_PEER_FAILED_VERIFICATION);
    // Verification has to fail during the handshake, before the request with its headers and body
    // is sent.
    EXPECT_EQ(impostor.requestCount(), 0u);

    auto wrongScheme = get("/");
    // libcurl can also read local files through file URLs, so the session has to restrict the
    // schemes it accepts.
    wrongScheme.url = boost::urls::url("file:///etc/passwd");
    EXPECT_EQ(failureCode(session, wrongScheme), CURLE_UNSUPPORTED_PROTOCOL);
}

TEST_F(HttpSessionTest, cancellingTheAwaitingTaskEndsTheRequestAtOnce) {
    // The delay outlasts the request's ten second timeout, so no answer can arrive and end the
    // task normally.
    server.enqueue(TestResponse::json(200, "{}").withDelay(60s));
    auto task = spawnTask(context.get_executor(), [&]() -> asio::awaitable<HttpResponse> {
        co_return co_await session.data(get("/hanging"), 1024);
    });
    // Waiting for the server to count the request makes sure the cancellation hits a transfer
    // under way and not one that has yet to start.
    ASSERT_TRUE(runUntil(context, [&] { return server.requestCount() == 1; }));
    task.cancel();
    ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await task.value(); }),
                 CancellationError);

    // The session goes on serving.
    EXPECT_EQ(fetch(get("/after")).statusCode, 200);
}

// Invalidation is final: it ends both open requests as cancelled and refuses later ones in the
// same way.
TEST_F(HttpSessionTest, invalidateEndsEveryRequestUnderWay) {
    server.setDefaultResponse(TestResponse::json(200, "{}").withDelay(60s));
    auto first = spawnTask(context.get_executor(), [&]() -> asio::awaitable<HttpResponse> {
        co_return co_await session.data(get("/one"), 1024);
    });
    auto second = spawnTask(context.get_executor(), [&]() -> asio::awaitable<HttpResponse> {
        co_return co_await session.data(get("/two"), 1024);
    });
    // Both requests must have reached the server first; otherwise the test might cover only a
    // request that had not started.
    ASSERT_TRUE(runUntil(context, [&] { return server.requestCount() == 2; }));
    session.invalidate();
    EXPECT_TRUE(session.isInvalidated());
    ASSERT_TRUE(runUntil(context, [&] { return first.isFinished() && second.isFinished(); }));
    for (const auto& task : {first, second}) {
        EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await task.value(); }),
                     CancellationError);
    }
    EXPECT_THROW(fetch(get("/later")), CancellationError);
    // Still two, so the request made after invalidation was refused without contacting the server.
    EXPECT_EQ(server.requestCount(), 2u);
}

// The client port seen by the server identifies the connection: equal ports mean that it was
// reused. The fourth request comes from a second session and must show a different port, since
// sessions do not share connections.
TEST_F(HttpSessionTest, connectionsAreReusedAndNothingIsRemembered) {
    server.enqueue(TestResponse().withHeader("Set-Cookie", "session=secret; Path=/"));
    for (int i = 0; i < 3; ++i) {
        fetch(get("/again"));
    }
    HttpSession other{HttpSessionConfiguration{authority.certificatePEM()}};
    fetch(other, get("/other"));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].remotePort, seen[0].remotePort);
    EXPECT_EQ(seen[2].remotePort, seen[0].remotePort);
    EXPECT_NE(seen[3].remotePort, seen[0].remotePort);
    // The first answer set a cookie for the path "/", which covers every later request here, so a
    // session that stored cookies would send it back.
    for (const auto& request : seen) {
        EXPECT_FALSE(request.header("Cookie"));
    }
}

// Malformed requests must throw before anything is sent. The value with a NUL needs its explicit
// length of 3, or the string would end after "a". The last literal is split in two because a hex
// escape takes in all hex digits that follow, so the final "b" would become part of it.
TEST_F(HttpSessionTest, requestsHttpForbidsAreNotSent) {
    // Every control character but tab is refused in a field value.
    for (const std::string& value :
         {std::string("id\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\rb"),
          std::string("a\0b", 3), std::string("a\x01b"), std::string("a\x1f"), std::string("\x7f"),
          std::string("a\x0b"
                      "b")}) {
        auto injected = get("/");
        injected.headers = {{"X-Quillmark-Delivery-ID", value}};
        EXPECT_THROW(fetch(injected), std::invalid_argument) << ::testing::PrintToString(value);
    }
    auto badName = get("/");
    badName.headers = {{"Bad Name", "v"}};
    EXPECT_THROW(fetch(badName), std::invalid_argument);
    auto badMethod = get("/");
    // A line break in the method would end the request line early and let the rest be read as
    // further header lines.
    badMethod.method = "GET / HTTP/1.1\r\n";
    EXPECT_THROW(fetch(badMethod), std::invalid_argument);
    // Covers all the refused requests above at once: none of them reached the server.
    EXPECT_EQ(server.requestCount(), 0u);

    // A tab inside a value is allowed, and so is text beyond ASCII.
    auto tabbed = get("/");
    tabbed.headers = {{"X-Quillmark-Test", "a\tb \xc3\xa9"}};
    EXPECT_EQ(fetch(tabbed).statusCode, 200);
    EXPECT_EQ(server.requests().back().header("X-Quillmark-Test"), "a\tb \xc3\xa9");
}

TEST_F(HttpSessionTest, eachCallerResumesOnItsOwnExecutorExactlyOnce) {
    // The short delay keeps requests open long enough for some to be cancelled while others
    // complete, which is the mixture this test needs.
    server.setDefaultResponse(TestResponse::json(200, "{}").withDelay(20ms));
    constexpr int requests = 24;
    std::vector<int> resumed(requests, 0); // touched only on the test's thread
    // Atomic because the failure it looks for is a coroutine resuming on another thread, which
    // would then write here at the same time as the test's thread.
    std::atomic<int> wrongThread = 0;
    const auto testThread = std::this_thread::get_id();
    std::vector<TaskHandle<void>> tasks;
    for (int i = 0; i < requests; ++i) {
        // The index is captured by value, since a coroutine may run after the loop has moved on;
        // everything else is shared by reference and outlives the tasks.
        tasks.push_back(spawnTask(context.get_executor(), [&, i]() -> asio::awaitable<void> {
            try {
                co_await session.data(get("/many/" + std::to_string(i)), 1024);
            } catch (const CancellationError&) {
            }
            // Reached after an answer and after a cancellation alike, so each slot counts
            // wake-ups: 0 means the caller was never resumed and 2 that it was resumed twice.
            resumed[static_cast<std::size_t>(i)] += 1;
            wrongThread += std::this_thread::get_id() == testThread ? 0 : 1;
        }));
    }
    // Cancel every other one while they are under way; some will have finished already.
    ASSERT_TRUE(runUntil(context, [&] { return server.requestCount() >= requests / 2; }));
    // Cancels the 12 tasks with even indices. Those that have already finished must still end with
    // a count of one.
    for (int i = 0; i < requests; i += 2) {
        tasks[static_cast<std::size_t>(i)].cancel();
    }
    ASSERT_TRUE(runUntil(context, [&] {
        return std::all_of(tasks.begin(), tasks.end(), [](const auto& task) { return task.isFinished(); });
    }));
    // A late completion of a cancelled transfer would wake its waiter a second time. The session's
    // thread takes the abandoned transfers off before it starts a later request, so once one more
    // request has ended (at once: nothing listens there) every wake-up has been queued here.
    auto barrier = get("/");
    barrier.url = boost::urls::url("https://127.0.0.1:" + std::to_string(testing::closedLocalPort()) + "/");
    EXPECT_EQ(failureCode(session, barrier), CURLE_COULDNT_CONNECT);
    // Runs the handlers that are already queued without waiting for new ones, so that a second
    // wake-up would show in the counts below.
    context.poll();
    EXPECT_EQ(resumed, std::vector<int>(requests, 1));
    EXPECT_EQ(wrongThread, 0);
}

// Here the waiting coroutine lives on an actor's executor, not on the test's context, and the
// actor is destroyed while the request is still open.
TEST_F(HttpSessionTest, aTaskAwaitingAnAnswerOnAnActorThatDiesEndsCancelled) {
    server.setDefaultResponse(TestResponse::json(200, "{}").withDelay(60s));
    auto actor = std::make_unique<Actor>();
    auto task = spawnTask(actor->executor(), [&]() -> asio::awaitable<HttpResponse> {
        co_return co_await session.data(get("/hanging"), 1024);
    });
    ASSERT_TRUE(runUntil(context, [&] { return server.requestCount() == 1; }));
    actor.reset();
    // Checked without driving anything in between: the task has to be finished by the time the
    // actor's destruction returns.
    EXPECT_TRUE(task.isFinished());
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await task.value(); }),
                 CancellationError);
    // Ending the session afterwards wakes nothing on the actor that is gone.
    session.invalidate();
    EXPECT_THROW(fetch(get("/later")), CancellationError);
}

TEST_F(HttpSessionTest, aSinkThatOwnsItsSessionIsReleasedOnTheCallersSide) {
    // The sink holds the session's last owner; it is released where the caller resumes, never on
    // the session's own thread (whose engine would then end itself).
    struct Witness {
        // Records the thread on which the sink's captures are destroyed. It is held through a
        // shared_ptr, so moving or copying the sink does not trigger the record; only the release
        // of the last copy does.
        explicit Witness(std::thread::id* where) : releasedOn(where) {}
        ~Witness() { *releasedOn = std::this_thread::get_id(); }
        std::thread::id* releasedOn;
    };
    struct Case {
        const char* name;
        std::chrono::milliseconds delay;
        bool cancel;
    };
    const Case cases[] = {{"answered", 0ms, false}, {"cancelled while waiting", 60s, true}};
    for (const auto& c : cases) {
        server.setDefaultResponse(TestResponse::json(200, "{}").withDelay(c.delay));
        auto owned = std::make_shared<HttpSession>(HttpSessionConfiguration{authority.certificatePEM()});
        const std::weak_ptr<HttpSession> watched = owned;
        // A default-constructed id stands for no thread, so the comparison below also fails if the
        // sink was never released.
        std::thread::id releasedOn;
        const auto before = server.requestCount();
        auto task = spawnTask(context.get_executor(), [&]() -> asio::awaitable<HttpResponse> {
            // The reference is taken before the pointer is moved into the sink, which leaves
            // "owned" empty. From then on the session lives only as long as the sink does.
            HttpSession& target = *owned;
            auto sink = [session = std::move(owned),
                         witness = std::make_shared<Witness>(&releasedOn)](std::span<const std::uint8_t>) {
            };
            co_return co_await target.stream(get("/owned"), 1024, std::move(sink));
        });
        ASSERT_TRUE(runUntil(context, [&] { return server.requestCount() == before + 1; })) << c.name;
        if (c.cancel) {
            task.cancel();
        }
        ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); })) << c.name;
        EXPECT_EQ(releasedOn, std::this_thread::get_id()) << c.name;
        // Nothing else may keep the session alive: once the task has finished and the sink is
        // gone, the last owner is gone too.
        EXPECT_TRUE(watched.expired()) << c.name;
        if (c.cancel) {
            EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await task.value(); }),
                         CancellationError);
        } else {
            const auto response =
                runTask(context, [&]() -> asio::awaitable<HttpResponse> { co_return co_await task.value(); });
            EXPECT_EQ(response.statusCode, 200);
        }
    }
}

TEST_F(HttpSessionTest, aSessionEndedInItsOwnSinkDoesNotWaitForItself) {
    // The session dies on its own thread, inside the sink: its thread cannot wait for itself. The
    // request ends cancelled, or answered when the rest of the body came in the same step.
    TestResponse answer;
    answer.body = std::string(5000, 's');
    answer.chunked = true;
    server.setDefaultResponse(answer);
    // Timing decides which of the two outcomes occurs, so the rounds may differ and each accepts
    // either.
    for (int round = 0; round < 5; ++round) {
        auto owned = std::make_shared<HttpSession>(HttpSessionConfiguration{authority.certificatePEM()});
        const std::weak_ptr<HttpSession> watched = owned;
        auto task = spawnTask(context.get_executor(), [&]() -> asio::awaitable<HttpResponse> {
            HttpSession& target = *owned;
            // Captures the pointer by reference, so the reset drops the test's only owner and
            // destroys the session during the call. If the sink is called again for a later chunk,
            // resetting the empty pointer does nothing.
            auto sink = [&owned](std::span<const std::uint8_t>) {
                owned.reset();
            };
            co_return co_await target.stream(get("/self"), 1 << 20, std::move(sink));
        });
        ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
        // Shows that the sink really ran and that no other owner kept the session alive.
        EXPECT_TRUE(watched.expired());
        try {
            const auto response =
                runTask(context, [&]() -> asio::awaitable<HttpResponse> { co_return co_await task.value(); });
            // The task must end in one of two ways, with this status or with a CancellationError.
            // Any other exception escapes the handler and fails the test.
            EXPECT_EQ(response.statusCode, 200);
        } catch (const CancellationError&) {
        }
    }
}

} // namespace
} // namespace quillmark
