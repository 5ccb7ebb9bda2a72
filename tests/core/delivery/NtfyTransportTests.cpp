/*
 * Publishes notifications through NtfyTransport to a local HTTPS server and checks the exact
 * request, the cuts made to long texts, and how answers and failures come back as receipts or
 * errors. The fixture's tests share one pattern: queue an answer if the default will not do, run
 * the delivery coroutine on the fixture's io_context, then read the request the server recorded.
 * The session trusts only the fixture's certificate authority as configured here, and is lent to
 * most transports, so it has to survive each of them. The last two tests need neither server nor
 * session: they check the reading of Retry-After against a fixed time, and the equality and
 * permanence of errors.
 */
#include "delivery/NtfyTransport.hpp"
#include "delivery/NtfyTransportError.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/http/NetworkError.hpp"
#include "support/AsyncTesting.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/LocalPorts.hpp"
#include "text/Localization.hpp"

#include <boost/asio/io_context.hpp>
#include <clocale>
#include <cstdlib>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmark {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::runTask;
using testing::runUntil;
using testing::TestCertificateAuthority;
using testing::TestRequest;
using testing::TestResponse;

// Mixes capitals, digits, a hyphen and an underscore, so deliveries also show that these are
// accepted. The expected body in publishesExactlyThisRequest spells this topic out, so the two
// must change together.
const std::string topic = "quillmark-Test_topic-1";

// GoogleTest builds a new fixture for each test, so request counts start at zero and no queued
// answer is left over from another test.
class NtfyTransportTest : public ::testing::Test {
protected:
    // Answers every request for which no response was queued. Tests that expect the identifier
    // "msg-1" rely on this body.
    NtfyTransportTest() {
        server.setDefaultResponse(TestResponse::json(200, R"({"id":"msg-1","event":"message"})"));
    }

    // A valid configuration without authentication, with a 10-second timeout, priority 3 and one
    // tag. It is returned by value, so a test can change one field of its copy and leave the rest
    // valid.
    NtfyTransportConfiguration configuration() const {
        return {boost::urls::url(server.url("/")), topic, std::nullopt, 10.0, 3, {"computer"}};
    }

    // Blocks until the publish ends and lets its exception through, which failure() and the
    // EXPECT_THROW checks depend on. The coroutine captures by reference; that holds because
    // runTask finishes before these parameters go out of scope.
    DeliveryReceipt deliver(const NtfyTransport& transport, NotificationPayload payload,
                            std::string identifier = "app:1:700000000.5") {
        return runTask(context, [&]() -> asio::awaitable<DeliveryReceipt> {
            DeliveryEnvelope envelope{identifier, payload};
            co_return co_await transport.deliver(std::move(envelope));
        });
    }
    // Makes a new transport for each call on the shared session. Destroying a transport that
    // borrows its session leaves the session usable, so calls can follow one another in a loop.
    DeliveryReceipt deliver(NotificationPayload payload) {
        const NtfyTransport transport(configuration(), session);
        return deliver(transport, std::move(payload));
    }

    // Returns a copy of the error so that a test can inspect it after the catch block. An
    // exception of another type is not caught here and ends the test as a failure.
    template <class E>
    E failure(const NtfyTransport& transport, NotificationPayload payload = {"Mail", "Hi", "", ""}) {
        try {
            deliver(transport, std::move(payload));
        } catch (const E& error) {
            return error;
        }
        // There is no E to return when the publish succeeds, so the failure is recorded and the
        // throw ends the test.
        ADD_FAILURE() << "the publish did not fail as expected";
        throw std::logic_error("no failure");
    }
    template <class E> E failure(NtfyTransportConfiguration changed) {
        const NtfyTransport transport(std::move(changed), session);
        return failure<E>(transport);
    }
    // The answer has to be queued before the publish; otherwise the server would send its default
    // 200 and no error would arise.
    NtfyTransportError statusFailure(TestResponse answer) {
        server.enqueue(std::move(answer));
        return failure<NtfyTransportError>(configuration());
    }

    // Needs at least one recorded request, since back() on an empty list is undefined. A body that
    // is not valid JSON makes parse throw.
    nlohmann::json lastBody() const { return nlohmann::json::parse(server.requests().back().body); }

    // Declared first so it outlives the session, whose thread may still be posting into it.
    asio::io_context context;
    // The declaration order matters: the server and the session are both built from this
    // authority, so it must come before them.
    TestCertificateAuthority authority;
    HttpsTestServer server{authority};
    std::shared_ptr<HttpSession> session =
        std::make_shared<HttpSession>(HttpSessionConfiguration{authority.certificatePEM()});
};

TEST_F(NtfyTransportTest, publishesExactlyThisRequest) {
    auto changed = configuration();
    changed.serverURL = boost::urls::url(server.url("/base/path"));
    const NtfyTransport transport(changed, session);
    // The transport takes the acceptance time from the clock itself, so the test can only bracket
    // it between two readings.
    const Date before = std::chrono::system_clock::now();
    const auto receipt =
        deliver(transport, {"Mail", "Hello", "Re: lunch", "See you at one"}, "mail:42:700000000.25");
    const Date after = std::chrono::system_clock::now();

    EXPECT_EQ(receipt.remoteIdentifier, "msg-1");
    EXPECT_GE(receipt.acceptedAt, before);
    EXPECT_LE(receipt.acceptedAt, after);

    ASSERT_EQ(server.requestCount(), 1u);
    const TestRequest request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/base/path");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("X-Quillmark-Delivery-ID"), "mail:42:700000000.25");
    EXPECT_FALSE(request.header("Authorization"));
    // Compares the raw text, not parsed JSON, so the order of the keys, the missing whitespace and
    // the unescaped UTF-8 dash are all fixed. The line feed between subtitle and body appears as
    // the JSON escape.
    EXPECT_EQ(request.body,
              "{\"topic\":\"quillmark-Test_topic-1\",\"title\":\"Mail \u2014 Hello\","
              "\"message\":\"Re: lunch\\nSee you at one\",\"priority\":3,\"tags\":[\"computer\"]}");
    EXPECT_FALSE(transport.ownsSession());
}

TEST_F(NtfyTransportTest, authorizationHeader) {
    struct Case {
        NtfyAuthentication authentication;
        std::string header;
    };
    // Basic credentials are the Base64 form of user, colon and password in UTF-8. An empty
    // password keeps the colon, and a colon inside the password passes through unchanged.
    const Case cases[] = {
        {NtfyAuthentication::bearer("tk_abc123"), "Bearer tk_abc123"},
        {NtfyAuthentication::basic("user", "pass"), "Basic dXNlcjpwYXNz"},
        {NtfyAuthentication::basic("user", ""), "Basic dXNlcjo="},
        {NtfyAuthentication::basic("j\u00f6rg", "p:w"), "Basic asO2cmc6cDp3"},
    };
    for (const auto& c : cases) {
        auto changed = configuration();
        changed.authentication = c.authentication;
        deliver(NtfyTransport(changed, session), {"Mail", "Hi", "", ""});
        EXPECT_EQ(server.requests().back().header("Authorization"), c.header);
    }
    // A token with a line break cannot travel in a header: refused before anything is sent.
    auto broken = configuration();
    broken.authentication = NtfyAuthentication::bearer("tk_abc\r\nX-Injected: 1");
    // The cases above have already sent requests, so the check compares with this count instead of
    // zero.
    const auto sent = server.requestCount();
    EXPECT_THROW(deliver(NtfyTransport(broken, session), {"Mail", "Hi", "", ""}), std::invalid_argument);
    EXPECT_EQ(server.requestCount(), sent);
}

TEST_F(NtfyTransportTest, titleAndMessageComposition) {
    struct Case {
        NotificationPayload payload;
        std::string title;
        std::string message;
    };
    // Source and title are joined by a dash unless they are equal, ignoring case and Unicode
    // composition; then the title is sent alone in its own spelling, as with "Mail" and "mail". An
    // empty source gets a fallback name, while an empty title leaves just the source. The message
    // joins the non-empty ones of subtitle and body with a line feed. The fallback text appears
    // only when both are empty: a single space counts as text.
    const Case cases[] = {
        {{"Mail", "Mail", "", "B"}, "Mail", "B"},
        {{"Mail", "mail", "", "B"}, "mail", "B"},
        {{"Mail", "Hello", "", "B"}, "Mail \u2014 Hello", "B"},
        {{"Caf\u00e9", "CAFE\u0301", "", "B"}, "CAFE\u0301", "B"},
        {{"", "", "", "B"}, "Mac", "B"},
        {{"", "Hello", "", "B"}, "Mac \u2014 Hello", "B"},
        {{"Mail", "", "", "B"}, "Mail", "B"},
        {{"Mail", "Hi", "A", "B"}, "Mail \u2014 Hi", "A\nB"},
        {{"Mail", "Hi", "A", ""}, "Mail \u2014 Hi", "A"},
        {{"Mail", "Hi", "", ""}, "Mail \u2014 Hi", "New notification"},
        {{"Mail", "Hi", " ", ""}, "Mail \u2014 Hi", " "},
    };
    for (const auto& c : cases) {
        deliver(c.payload);
        const auto body = lastBody();
        EXPECT_EQ(body["title"], c.title) << c.payload.source << "/" << c.payload.title;
        EXPECT_EQ(body["message"], c.message) << c.payload.subtitle << "/" << c.payload.body;
        EXPECT_EQ(body["topic"], topic);
    }
}

TEST_F(NtfyTransportTest, titleAndMessageAreCutToTheirLimits) {
    const std::string ellipsis = "\u2026";
    // After 3,790 letters, 7 bytes remain before the 3-byte ellipsis in a 3,800-byte message. The
    // first emoji and its joiner would fit exactly (4 + 3), so a cut that split clusters would
    // show up here.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one cluster, 18 bytes
    struct Case {
        std::string title;
        std::string body;
        std::string sentTitle;
        std::string sentMessage;
    };
    // The limits count UTF-8 bytes and include the ellipsis: 513 letters become 509 + 3 = 512
    // bytes, while exactly 512 stay whole. With two-byte characters, 254 give 508 + 3 = 511 bytes;
    // one more would make 513.
    const Case cases[] = {
        {std::string(600, 't'), "b", std::string(509, 't') + ellipsis, "b"},
        {std::string(512, 't'), "b", std::string(512, 't'), "b"},
        {std::string(513, 't'), "b", std::string(509, 't') + ellipsis, "b"},
        // 300 two-byte characters: 254 of them fit before the ellipsis.
        {[] {
             std::string s;
             for (int i = 0; i < 300; ++i)
                 s += "\u00e9";
             return s;
         }(),
         "b",
         [&] {
             std::string s;
             for (int i = 0; i < 254; ++i)
                 s += "\u00e9";
             return s + ellipsis;
         }(),
         "b"},
        {"t", std::string(3800, 'm'), "t", std::string(3800, 'm')},
        {"t", std::string(3801, 'm'), "t", std::string(3797, 'm') + ellipsis},
        {"t", std::string(3790, 'm') + family, "t", std::string(3790, 'm') + ellipsis},
    };
    for (const auto& c : cases) {
        // Source equal to the title, so the title is sent alone.
        deliver({c.title, c.title, "", c.body});
        const auto body = lastBody();
        EXPECT_EQ(body["title"], c.sentTitle);
        EXPECT_EQ(body["message"], c.sentMessage);
        EXPECT_LE(body["title"].get<std::string>().size(), NtfyTransport::maximumTitleBytes);
    }
}

// A real ntfy server reads at most 8,192 bytes of a JSON publish; escaping can make a message of
// 3,800 bytes take six times that.
TEST_F(NtfyTransportTest, bodyStaysWithinWhatTheServerReads) {
    const std::string ellipsis = "\u2026";
    auto repeated = [](std::string_view piece, std::size_t times) {
        std::string s;
        for (std::size_t i = 0; i < times; ++i) {
            s += piece;
        }
        return s;
    };
    struct Case {
        const char* name;
        std::string title;
        std::string message;
    };
    // Each message must be cut for the sake of the body, not only for its own limit. The 3,800
    // quotes of the first case are within the message limit, but escaping doubles them to 7,600
    // bytes, and the escaped title pushes the body over. A control character such as \x01 takes
    // six bytes.
    const Case cases[] = {
        {"quotes in title and message", std::string(512, '"'), std::string(3800, '"')},
        {"backslashes", repeated("\\", 600), std::string(5000, '\\')},
        {"control characters", "t", std::string(3798, '\x01')},
        {"line breaks, tabs and other short escapes", std::string(700, '\t'), repeated("a\n\t\b\f\r", 1000)},
        {"escapes between multi-byte characters", std::string(512, '\x1f'), repeated("\"\u00e9\U0001F600\x02", 500)},
    };
    for (const Case& c : cases) {
        deliver({"S", c.title, "", c.message});
        const std::string sent = server.requests().back().body;
        EXPECT_LE(sent.size(), NtfyTransport::maximumBodyBytes) << c.name;
        const auto body = nlohmann::json::parse(sent);
        // The title keeps its own cut; the message is the longest cut of it that fits.
        EXPECT_EQ(body["title"], NtfyTransport::truncated("S \u2014 " + c.title, NtfyTransport::maximumTitleBytes))
            << c.name;
        // Cutting the original text to the length of what was sent must give the same string,
        // which shows that the body limit uses the same cutting rule as truncated(), ellipsis
        // included.
        const std::string message = body["message"];
        ASSERT_TRUE(message.ends_with(ellipsis)) << c.name;
        EXPECT_EQ(message, NtfyTransport::truncated(c.message, message.size())) << c.name;
        nlohmann::ordered_json longer = nlohmann::ordered_json::parse(sent);
        // Room for one more character of up to four bytes.
        const std::size_t nextLimit = std::min(message.size() + 4, NtfyTransport::maximumMessageBytes);
        longer["message"] = NtfyTransport::truncated(c.message, nextLimit);
        // The two are equal when the higher limit lets no further text in, for instance at the
        // message's own maximum; there is then no longer cut to compare. Otherwise the longer one
        // must overflow the body, or the transport cut too much.
        if (longer["message"] != body["message"]) {
            EXPECT_GT(longer.dump().size(), NtfyTransport::maximumBodyBytes) << c.name;
        }
    }
    // A message that fits as it is goes out uncut, escaping and all.
    deliver({"S", "t", "", std::string(2000, '"')});
    // Escaped, the 2,000 quotes take 4,000 bytes, which leaves the body well below the limit.
    EXPECT_EQ(lastBody()["message"], std::string(2000, '"'));
}

// The server refuses a body that reaches 8,192 bytes: one that would be exactly that long is cut,
// one a byte shorter goes out whole.
TEST_F(NtfyTransportTest, aBodyOfEightThousandOneHundredNinetyOneBytesIsTheLargestSentWhole) {
    deliver({"S", "t", "", ""});
    // Starts from a body the transport really sent, and ordered_json keeps its key order, so a
    // dump with another message can be compared with the sent text byte for byte.
    nlohmann::ordered_json empty = nlohmann::ordered_json::parse(server.requests().back().body);
    empty["message"] = "";
    // The bytes of the body around the message. The message is emptied first because the transport
    // had filled in its fallback text.
    const std::size_t frame = empty.dump().size();
    // A message of control characters (six bytes each in JSON) and letters whose body is `size`.
    auto messageFor = [&](std::size_t size) {
        // With R = size - frame, e control characters and R - 6e letters fill the body and make a
        // message of R - 5e bytes. Keeping that within the message limit needs e >= (R - limit) /
        // 5, rounded up by the + 4. For size 8191 the frame is 98 and R is 8093, so e = 4297 / 5 =
        // 859 with 2,939 letters: 3,798 bytes, within 3,800.
        const std::size_t escaped = (size - frame - NtfyTransport::maximumMessageBytes + 4) / 5;
        return std::string(escaped, '\x01') + std::string(size - frame - 6 * escaped, 'a');
    };
    for (const std::size_t size : {std::size_t{8191}, std::size_t{8192}}) {
        const std::string message = messageFor(size);
        // Rules out the message's own limit as the reason for a cut, so that only the size of the
        // body decides.
        ASSERT_LE(message.size(), NtfyTransport::maximumMessageBytes);
        nlohmann::ordered_json whole = empty;
        whole["message"] = message;
        ASSERT_EQ(whole.dump().size(), size);

        deliver({"S", "t", "", message});
        const std::string sent = server.requests().back().body;
        if (size == 8191) {
            EXPECT_EQ(sent, whole.dump());
        } else {
            EXPECT_LT(sent.size(), size);
            EXPECT_TRUE(lastBody()["message"].get<std::string>().ends_with("\u2026"));
        }
    }
}

TEST_F(NtfyTransportTest, fallbackTextsComeFromTheCoreStringTable) {
    const auto previous = catalogDirectory();
    setCatalogDirectory(QUILLMARK_TEST_LOCALEDIR);
    setenv("LANGUAGE", "de", 1);
    // GNU gettext ignores LANGUAGE while the locale is plain "C", so another locale has to be set
    // for the German catalogue to be used.
    std::setlocale(LC_ALL, "C.UTF-8");
    deliver({"", "", "", "B"});
    // Language, locale and catalogue directory belong to the whole process, so they are put back
    // before the expectation; later tests compare with the English texts.
    unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
    setCatalogDirectory(previous);
    EXPECT_EQ(lastBody()["title"], "Rechner");
}

TEST_F(NtfyTransportTest, anyAnswerFrom200To299IsAccepted) {
    struct Case {
        TestResponse answer;
        std::optional<std::string> remoteIdentifier;
    };
    // Valid JSON with a proper string id, so only its length of over 100,000 bytes can be the
    // reason that no identifier is read from it.
    TestResponse huge = TestResponse::json(200, R"({"id":"big","pad":")" + std::string(100000, 'x') + "\"}");
    // The status alone decides acceptance. The body merely supplies the identifier, and only as a
    // string "id" in a JSON object: broken JSON, null, a number, an array or an empty body still
    // yields a receipt, just without one.
    const Case cases[] = {
        {TestResponse::json(200, R"({"id":"abc"})"), "abc"},
        {TestResponse::json(299, R"({"id":"edge"})"), "edge"},
        {TestResponse::json(200, "not json"), std::nullopt},
        {TestResponse::json(200, R"({"id":null})"), std::nullopt},
        {TestResponse::json(200, "{}"), std::nullopt},
        {TestResponse::json(200, R"({"id":5})"), std::nullopt},
        {TestResponse::json(200, R"(["id"])"), std::nullopt},
        {TestResponse::json(202, ""), std::nullopt},
        {huge, std::nullopt},
    };
    for (const auto& c : cases) {
        server.enqueue(c.answer);
        EXPECT_EQ(deliver({"Mail", "Hi", "", ""}).remoteIdentifier, c.remoteIdentifier)
            << c.answer.body.substr(0, 20);
    }
}

TEST_F(NtfyTransportTest, refusedPublishesCarryTheStatus) {
    struct Case {
        TestResponse answer;
        int code;
        std::optional<int> serverErrorCode;
        bool permanent;
    };
    // Permanent means that sending the same message again cannot help. Status 413 qualifies, and
    // so does 400 with one of the codes about the message itself. The code counts only as a JSON
    // number: "40014" in quotes is read as no code. Under status 500 the number is still reported
    // but does not make the error permanent.
    const Case cases[] = {
        {TestResponse::redirect("https://ntfy.example/elsewhere", 302), 302, std::nullopt, false},
        {TestResponse::json(400, R"({"code":40001,"http":400,"error":"invalid request"})"), 400, 40001,
         false},
        // A 400 that names the message itself: no retry can succeed.
        {TestResponse::json(400, R"({"code":40011,"http":400,"error":"message must be UTF-8 encoded"})"), 400,
         40011, true},
        {TestResponse::json(400, R"({"code":40014,"http":400,"error":"attachments not allowed"})"), 400,
         40014, true},
        {TestResponse::json(400, R"({"code":40017,"http":400,"error":"request body must be message JSON"})"),
         400, 40017, true},
        // One that names the topic, or no code at all, concerns every message alike.
        {TestResponse::json(400, R"({"code":40009,"http":400,"error":"invalid topic"})"), 400, 40009, false},
        {TestResponse::json(400, "attachments not allowed"), 400, std::nullopt, false},
        {TestResponse::json(400, R"({"code":"40014"})"), 400, std::nullopt, false},
        // The same code under another status is not the message's fault.
        {TestResponse::json(500, R"({"code":40014,"http":400})"), 500, 40014, false},
        {TestResponse::json(401, R"({"code":40101,"http":401,"error":"unauthorized"})"), 401, 40101, false},
        {TestResponse::json(403, R"({"code":40301,"http":403,"error":"forbidden"})"), 403, 40301, false},
        {TestResponse::json(413, R"({"code":41301,"http":413,"error":"too large"})"), 413, 41301, true},
        {TestResponse::json(429, R"({"code":42901,"http":429,"error":"limit reached"})"), 429, 42901, false},
        {TestResponse::json(503, ""), 503, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto before = server.requestCount();
        const auto error = statusFailure(c.answer);
        EXPECT_EQ(error.kind(), NtfyTransportError::Kind::httpStatus);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.serverErrorCode(), c.serverErrorCode) << c.answer.body;
        EXPECT_EQ(error.isPermanent(), c.permanent) << c.answer.body;
        EXPECT_EQ(error.retryAfter(), std::nullopt);
        // Nothing follows a redirect and nothing is retried.
        EXPECT_EQ(server.requestCount(), before + 1);
    }
}

TEST_F(NtfyTransportTest, tooManyRequestsCarriesTheRetryAfterDate) {
    // An absent date fails the check, so a missing Retry-After value cannot pass as one within the
    // range.
    const auto within = [](std::optional<Date> date, Date from, Date to) {
        return date && *date >= from && *date <= to;
    };
    struct Case {
        std::string header;
        std::chrono::duration<double> offset;
    };
    // Fractions of a second are kept, and a negative delay counts as zero, giving the current time
    // and not one in the past.
    const Case cases[] = {{"120", 120s}, {"1.5", 1.5s}, {"-5", 0s}};
    for (const auto& c : cases) {
        const Date before = std::chrono::system_clock::now();
        const auto error = statusFailure(TestResponse::json(429, "{}").withHeader("Retry-After", c.header));
        const Date after = std::chrono::system_clock::now();
        // A duration in floating-point seconds does not convert implicitly to the clock's integral
        // ticks, so it is rounded before being added to a Date.
        const auto offset = std::chrono::round<Date::duration>(c.offset);
        EXPECT_TRUE(within(error.retryAfter(), before + offset, after + offset)) << c.header;
        EXPECT_FALSE(error.isPermanent());
    }
    const auto dated = statusFailure(
        TestResponse::json(429, "{}").withHeader("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"));
    // A date is passed on as it stands, even one long past; it is not moved up to the present as a
    // negative number of seconds is.
    EXPECT_EQ(dated.retryAfter(), Date(std::chrono::seconds(1445412480)));
}

TEST_F(NtfyTransportTest, failuresBelowHttpReachTheCallerUnchanged) {
    auto closed = configuration();
    // Nothing listens on this port, so the connection itself is refused and no TLS or HTTP takes
    // place.
    closed.serverURL = boost::urls::url("https://127.0.0.1:" + std::to_string(testing::closedLocalPort()));
    EXPECT_EQ(failure<NetworkError>(closed).curlCode(), CURLE_COULDNT_CONNECT);

    // The answer comes long after the 0.2-second timeout set below, so the timeout ends the
    // request first.
    server.enqueue(TestResponse::json(200, "{}").withDelay(5s));
    auto impatient = configuration();
    impatient.timeout = 0.2;
    EXPECT_EQ(failure<NetworkError>(impatient).curlCode(), CURLE_OPERATION_TIMEDOUT);

    TestCertificateAuthority stranger("Untrusted CA");
    // Its certificate comes from an authority the shared session does not know. Verification fails
    // during the TLS handshake, before any HTTP is sent, hence the zero requests.
    HttpsTestServer impostor(stranger);
    auto untrusted = configuration();
    untrusted.serverURL = boost::urls::url(impostor.url("/"));
    EXPECT_EQ(failure<NetworkError>(untrusted).curlCode(), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(impostor.requestCount(), 0u);
}

TEST_F(NtfyTransportTest, cancellingAPublishUnderWayEndsItAtOnce) {
    server.enqueue(TestResponse::json(200, "{}").withDelay(60s));
    const NtfyTransport transport(configuration(), session);
    auto task = spawnTask(context.get_executor(), [&]() -> asio::awaitable<DeliveryReceipt> {
        DeliveryEnvelope envelope{"id", {"Mail", "Hi", "", ""}};
        co_return co_await transport.deliver(std::move(envelope));
    });
    // Cancelling only after the server has the request makes sure that a publish waiting for its
    // answer is interrupted, not one that has yet to start.
    ASSERT_TRUE(runUntil(context, [&] { return server.requestCount() == 1; }));
    task.cancel();
    ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await task.value(); }),
                 CancellationError);
}

TEST_F(NtfyTransportTest, invalidAddressOrTopicSendsNothing) {
    const std::string authority_ = "127.0.0.1:" + std::to_string(server.port());
    // Besides other schemes, this covers user information, queries, fragments and missing hosts. A
    // bare "?" is refused too, although its query is empty: its presence is enough.
    for (const std::string& address :
         {"http://" + authority_ + "/", "https://user@" + authority_ + "/",
          "https://user:pw@" + authority_ + "/", "https://" + authority_ + "/?a=1",
          "https://" + authority_ + "/?", "https://" + authority_ + "/#top", std::string("https:///path"),
          std::string("https:"), "ftp://" + authority_ + "/", "wss://" + authority_ + "/"}) {
        auto changed = configuration();
        changed.serverURL = boost::urls::url(address);
        EXPECT_EQ(failure<NtfyTransportError>(changed).kind(), NtfyTransportError::Kind::invalidServerURL)
            << address;
    }
    // One topic for each rule: empty, too long at 65 characters, containing a space, and
    // containing a letter outside ASCII.
    for (const std::string& badTopic :
         {std::string(), std::string(65, 'a'), std::string("with space"), std::string("k\u00e4se")}) {
        auto changed = configuration();
        changed.topic = badTopic;
        const auto error = failure<NtfyTransportError>(changed);
        EXPECT_EQ(error.kind(), NtfyTransportError::Kind::invalidTopic) << badTopic;
        EXPECT_TRUE(error.isPermanent());
    }
    // Covers both loops: addresses and topics are checked before anything reaches the network.
    EXPECT_EQ(server.requestCount(), 0u);

    // The scheme compares in lower case.
    auto capitals = configuration();
    capitals.serverURL = boost::urls::url("HTTPS://" + authority_ + "/");
    deliver(NtfyTransport(capitals, session), {"Mail", "Hi", "", ""});
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(NtfyTransportTest, textThatCannotBeEncodedIsNotSent) {
    // The byte \xff never occurs in UTF-8, so the JSON library throws while writing the body, and
    // its exception reaches the caller unwrapped.
    EXPECT_THROW(deliver({"Mail", "bad \xff byte", "", ""}), nlohmann::json::exception);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(NtfyTransportTest, onlyAnOwnSessionIsInvalidated) {
    testing::SilentListener silent;
    auto hanging = configuration();
    hanging.serverURL = boost::urls::url("https://127.0.0.1:" + std::to_string(silent.port()) + "/");
    // Much longer than the test waits, so that a timeout cannot end the publish before
    // invalidate() does.
    hanging.timeout = 60;

    // Given no session, the transport makes its own and answers for ending it.
    NtfyTransport owning(hanging);
    EXPECT_TRUE(owning.ownsSession());
    auto task = spawnTask(context.get_executor(), [&]() -> asio::awaitable<DeliveryReceipt> {
        DeliveryEnvelope envelope{"id", {"Mail", "Hi", "", ""}};
        co_return co_await owning.deliver(std::move(envelope));
    });
    // Let the publish get under way: connected, waiting for the server's TLS hello.
    runUntil(
        context, [&] { return task.isFinished(); }, 200ms);
    // The wait above is expected to run out its 200 ms. A task already finished would mean that
    // the publish failed by itself and that invalidate() had nothing to interrupt.
    EXPECT_FALSE(task.isFinished());
    owning.invalidate();
    ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
    // A CancellationError is the expected result, hence its empty handler; success or any other
    // exception is recorded as a failure.
    try {
        runTask(context, [&]() -> asio::awaitable<void> { co_await task.value(); });
        ADD_FAILURE() << "the publish succeeded";
    } catch (const CancellationError&) {
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    EXPECT_TRUE(owning.session()->isInvalidated());

    // Holding the session beyond the transport's scope allows a look at it after the destructor,
    // which must invalidate an owned session without a call to invalidate().
    std::shared_ptr<HttpSession> ownSession;
    {
        NtfyTransport dropped(configuration());
        ownSession = dropped.session();
    }
    EXPECT_TRUE(ownSession->isInvalidated());

    {
        // Both the explicit call and the destructor at the end of the scope must leave a lent
        // session alone; the delivery below then shows that it still works.
        NtfyTransport borrowing(configuration(), session);
        borrowing.invalidate();
    }
    EXPECT_FALSE(session->isInvalidated());
    EXPECT_EQ(deliver({"Mail", "Hi", "", ""}).remoteIdentifier, "msg-1");
}

TEST(NtfyTransportRetryAfter, readsSecondsOrAnHttpDate) {
    // The fraction of a second shows that delays are added to the exact time, without rounding it
    // first.
    const Date now = Date(std::chrono::seconds(1'700'000'000)) + 123456789ns;
    struct Case {
        std::optional<std::string> header;
        std::optional<Date> expected;
    };
    // Numbers too large for a double or for a Date give the latest Date: 123456789e300 still fits
    // a double but no Date. Negative numbers, tiny ones and "nan" give the present. The text must
    // match completely, so surrounding spaces, hexadecimal and dates lacking the weekday or GMT
    // yield nothing, as does an absent header.
    const Case cases[] = {
        {"120", now + 120s},
        {"1.5", now + 1500ms},
        {"-5", now},
        {"0", now},
        {"1e2", now + 100s},
        {"+7", now + 7s},
        {"nan", now},
        {"inf", Date::max()},
        {"1e400", Date::max()},
        {"123456789e300", Date::max()},
        {"1e-400", now},
        {"0.000000000000000000000000000000000000000001e-300", now},
        {"-1e400", now},
        {"Wed, 21 Oct 2015 07:28:00 GMT", Date(std::chrono::seconds(1445412480))},
        {" 120", std::nullopt},
        {"120 ", std::nullopt},
        {"0x10", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00", std::nullopt},
        {"21 Oct 2015 07:28:00 GMT", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        response.statusCode = 429;
        if (c.header) {
            response.headers = {{"retry-after", *c.header}};
        }
        EXPECT_EQ(NtfyTransport::retryAfterDate(response, now), c.expected) << c.header.value_or("(absent)");
    }
}

TEST(NtfyTransportError, permanenceAndEquality) {
    const Date date(std::chrono::seconds(1'700'000'000));
    EXPECT_TRUE(NtfyTransportError::invalidServerURL().isPermanent());
    EXPECT_TRUE(NtfyTransportError::invalidTopic().isPermanent());
    EXPECT_TRUE(NtfyTransportError::httpStatus(413, std::nullopt).isPermanent());
    EXPECT_FALSE(NtfyTransportError::httpStatus(429, date).isPermanent());
    EXPECT_FALSE(NtfyTransportError::invalidResponse().isPermanent());
    EXPECT_EQ(NtfyTransportError::invalidTopic().retryAfter(), std::nullopt);

    // Equality takes in the kind, the status, the retry date and the server's error code; each
    // comparison of status errors below changes just one of these.
    EXPECT_EQ(NtfyTransportError::httpStatus(429, date), NtfyTransportError::httpStatus(429, date));
    EXPECT_NE(NtfyTransportError::httpStatus(429, date), NtfyTransportError::httpStatus(429, std::nullopt));
    EXPECT_NE(NtfyTransportError::httpStatus(429, date), NtfyTransportError::httpStatus(503, date));
    EXPECT_NE(NtfyTransportError::httpStatus(400, std::nullopt, 40014),
              NtfyTransportError::httpStatus(400, std::nullopt));
    EXPECT_NE(NtfyTransportError::invalidTopic(), NtfyTransportError::invalidServerURL());
}

} // namespace
} // namespace quillmark
