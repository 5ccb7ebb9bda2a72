/*
 * Checks the update check end to end: a checker built by the fixture sends its request through the
 * real HTTP session to a local HTTPS server, and the test looks at what comes back. An answer is
 * queued on the server first, then the check runs to its end on the fixture's io_context, and the
 * result or the update-check error is folded into one Outcome value. The table tests start from a
 * valid setup and change one thing per row. A scripted transport takes the session's place near
 * the end, for answers and exceptions that the session does not produce.
 */
#include "platform/async/CancellationError.hpp"
#include "platform/http/HttpSession.hpp"
#include "support/AsyncTesting.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/LocalPorts.hpp"
#include "updates/QuillmarkUpdateChecker.hpp"
#include "updates/URLSessionQuillmarkUpdateHTTPTransport.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <variant>

namespace quillmark {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::HttpsTestServer;
using testing::runTask;
using testing::runUntil;
using testing::TestCertificateAuthority;
using testing::TestResponse;
using ErrorKind = QuillmarkUpdateCheckError::Kind;
using AvailabilityKind = QuillmarkUpdateAvailability::Kind;

// 64 lower-case hex digits, the length of a SHA-256 in hex. The digest cases below cut, extend or
// alter this text to break one rule at a time. The lambdas use it without a capture because it has
// static storage.
const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The text must parse as a URI reference, since the result is dereferenced directly. A reference
// may lack a host, which lets a test pass "https:/quillmark".
boost::urls::url url(std::string_view text) {
    return boost::urls::url(*boost::urls::parse_uri_reference(text));
}

// What a check ended with: an availability or an update-check error.
using Outcome = std::variant<QuillmarkUpdateAvailability, QuillmarkUpdateCheckError>;

// Gives the text for failure messages. An availability is shown as the number of its enum value,
// so the number has to be looked up in the enum's declaration.
std::string describe(const Outcome& outcome) {
    if (const auto* error = std::get_if<QuillmarkUpdateCheckError>(&outcome)) {
        return error->what();
    }
    return "availability " +
           std::to_string(static_cast<int>(std::get<QuillmarkUpdateAvailability>(outcome).kind));
}

// False for an availability as well as for an error of another kind, so a check that wrongly
// succeeds fails the expectation instead of throwing from std::get.
bool failedWith(const Outcome& outcome, ErrorKind kind) {
    const auto* error = std::get_if<QuillmarkUpdateCheckError>(&outcome);
    return error != nullptr && error->kind() == kind;
}

// An error yields nothing, which never equals a kind. Comparing the result with an expected kind
// therefore fails cleanly, and describe() can then print the error.
std::optional<AvailabilityKind> availabilityKind(const Outcome& outcome) {
    if (const auto* availability = std::get_if<QuillmarkUpdateAvailability>(&outcome)) {
        return availability->kind;
    }
    return std::nullopt;
}

// Holds one server, one session and one io_context per test. Request counts on the server add up
// over a whole test, so tests that loop compare against an earlier count or against a total.
class QuillmarkUpdateCheckerTest : public ::testing::Test {
protected:
    std::string site() const { return server.url(""); }

    // Version 1.4.0, build 12, on system 15.0.0, against the local server as the product site.
    QuillmarkUpdateChecker checker() const {
        // Returns a new value on each call, so a test can overwrite its fields without touching
        // later checkers. The transport is a shared pointer, so the copies still go through the
        // same session.
        return QuillmarkUpdateChecker{
            url(site()), "app.quillmark", "1.4.0", "12", OperatingSystemVersion{15, 0, 0}, 10.0, transport};
    }

    // A valid descriptor offering 1.5.0 build 20 for system 15.0 and later.
    json descriptor() const {
        // The site and download URLs are built from site(), because the server's port is known
        // only at run time. The filename is also the last part of the download URL, so a test that
        // changes one must change the other to stay valid.
        return {
            {"schemaVersion", 5},
            {"product", "Quillmark"},
            {"bundle",
             {{"identifier", "app.quillmark"},
              {"version", "1.5.0"},
              {"build", "20"},
              {"minimumMacOS", "15.0"}}},
            {"configuration",
             {{"siteURL", site()}, {"downloadURL", site() + "/downloads/Quillmark-1.5.0.dmg"}}},
            {"artifact", {{"filename", "Quillmark-1.5.0.dmg"}, {"bytes", 48'000'000}, {"sha256", digest}}},
        };
    }

    // Turns an update-check error into a value and lets other exceptions through. The cancellation
    // case in the last test relies on that: its CancellationError has to leave this function to be
    // seen by EXPECT_THROW.
    Outcome run(const QuillmarkUpdateChecker& subject) {
        try {
            // The lambda takes the checker by value, so the coroutine works on its own copy and
            // not on the caller's object.
            return runTask(context, [subject]() -> asio::awaitable<QuillmarkUpdateAvailability> {
                co_return co_await subject.check();
            });
        } catch (const QuillmarkUpdateCheckError& error) {
            return error;
        }
    }

    Outcome answer(TestResponse response, const QuillmarkUpdateChecker& subject) {
        // The answer has to be queued before run(), which does not return until the check has
        // ended.
        server.enqueue(std::move(response));
        return run(subject);
    }
    Outcome answer(TestResponse response) { return answer(std::move(response), checker()); }
    // Suits bodies that a json value can hold. Repeated keys or broken UTF-8 need the TestResponse
    // overload with raw text.
    Outcome answer(const json& body) { return answer(TestResponse::json(200, body.dump())); }

    // Declared first so it outlives the session, whose thread may still be posting into it.
    asio::io_context context;
    // Must stay above the server and the transport: members are initialised in the order of
    // declaration, and both are built from this authority.
    TestCertificateAuthority authority;
    HttpsTestServer server{authority};
    // The real transport, with the test authority's certificate handed to its session. This is
    // what lets the TLS handshake with the local server succeed.
    std::shared_ptr<QuillmarkUpdateHTTPTransport> transport =
        std::make_shared<URLSessionQuillmarkUpdateHTTPTransport>(
            std::make_shared<HttpSession>(HttpSessionConfiguration{authority.certificatePEM()}));
};

TEST_F(QuillmarkUpdateCheckerTest, asksForTheDescriptorAndOffersTheNewerRelease) {
    const Outcome outcome = answer(descriptor());
    const QuillmarkAvailableUpdate offer{
        "1.5.0",    "20",  "15.0", url(site() + "/downloads/Quillmark-1.5.0.dmg"), "Quillmark-1.5.0.dmg",
        48'000'000, digest};
    // std::get throws if the check ended in an error, which also fails the test. Comparing whole
    // values covers the offer's fields in one step.
    EXPECT_EQ(std::get<QuillmarkUpdateAvailability>(outcome),
              QuillmarkUpdateAvailability::updateAvailable(offer))
        << describe(outcome);

    // An ASSERT, because front() on an empty list would be undefined.
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/.well-known/quillmark-update.json");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Cache-Control"), "no-cache");
    // nullopt means that the header is absent, not that it is empty. The request carries neither
    // cookies nor credentials.
    EXPECT_EQ(request.header("Cookie"), std::nullopt);
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_TRUE(request.body.empty());

    // A site spelt with capitals is asked for, and answers, under that spelling.
    const std::string capitals = "HTTPS://LOCALHOST:" + std::to_string(server.port());
    // The checker's site is in capitals while the descriptor names it in lower case, so the match
    // has to ignore the case of scheme and host. Both URLs in the body are replaced because
    // descriptor() fills them from site(), which does not use the name localhost.
    QuillmarkUpdateChecker upper = checker();
    upper.siteURL = url(capitals);
    json body = descriptor();
    body["configuration"]["siteURL"] = "https://localhost:" + std::to_string(server.port());
    body["configuration"]["downloadURL"] = capitals + "/downloads/Quillmark-1.5.0.dmg";
    const Outcome capitalized = answer(TestResponse::json(200, body.dump()), upper);
    EXPECT_EQ(availabilityKind(capitalized), AvailabilityKind::updateAvailable) << describe(capitalized);

    // A site with a path keeps it in front of the descriptor path.
    QuillmarkUpdateChecker below = checker();
    below.siteURL = url(site() + "/product");
    // Looks at the computed address only; nothing is sent. For a site ending in /product the path
    // becomes /product/.well-known/quillmark-update.json.
    EXPECT_EQ(below.descriptorURL()->buffer(), site() + "/product/.well-known/quillmark-update.json");
}

TEST_F(QuillmarkUpdateCheckerTest, decidesByVersionThenBuildThenSystem) {
    // One row holds the installed release, the offered release with its minimum system, the system
    // that is running and the expected decision.
    struct Case {
        std::string currentVersion;
        std::string currentBuild;
        std::string remoteVersion;
        std::string remoteBuild;
        std::string minimum;
        OperatingSystemVersion running;
        AvailabilityKind expected;
    };
    const OperatingSystemVersion fifteen{15, 0, 0};
    // Version parts missing at the end count as zero, so build 12.0 equals 12 and minimum 15
    // equals 15.0. A pre-release ranks below its release: 1.5.0-beta.1 with build 99 is not newer
    // than 1.5.0 with build 12, since the build counts only when the versions are equal. Text
    // after a plus sign is ignored, so 1.4.0+a and 1.4.0+b tie and build 13 beats 12. The system
    // is compared last: 15.9.9 is still below 16.
    const Case cases[] = {
        {"1.4.0", "12", "1.5.0", "20", "15.0", fifteen, AvailabilityKind::updateAvailable},
        {"1.4.0", "12", "1.5.0", "20", "15", fifteen, AvailabilityKind::updateAvailable},
        {"1.4.0", "12", "1.5.0", "20", "14.7.1", fifteen, AvailabilityKind::updateAvailable},
        {"1.4.0", "12", "1.5.0", "20", "15.0.1", fifteen, AvailabilityKind::requiresNewerMacOS},
        {"1.4.0", "12", "1.5.0", "20", "16", {15, 9, 9}, AvailabilityKind::requiresNewerMacOS},
        {"1.4.0", "12", "1.4.0", "12.0", "15.0", fifteen, AvailabilityKind::noNewerUpdate},
        {"1.4.0", "12", "1.4.0", "13", "15.0", fifteen, AvailabilityKind::updateAvailable},
        {"1.4.0", "12", "1.4.0", "11", "15.0", fifteen, AvailabilityKind::noNewerUpdate},
        {"1.4.0", "12", "1.4.0", "13", "16.0", fifteen, AvailabilityKind::requiresNewerMacOS},
        {"1.4.0", "12", "1.5.0-beta.1", "1", "15.0", fifteen, AvailabilityKind::updateAvailable},
        {"1.5.0", "12", "1.5.0-beta.1", "99", "15.0", fifteen, AvailabilityKind::noNewerUpdate},
        {"1.5.0-beta.1", "12", "1.5.0-beta.2", "1", "15.0", fifteen, AvailabilityKind::updateAvailable},
        {"1.5.0", "12", "1.4.9", "99", "15.0", fifteen, AvailabilityKind::noNewerUpdate},
        {"1.4.0+a", "12", "1.4.0+b", "13", "15.0", fifteen, AvailabilityKind::updateAvailable},
        {"1.4.0", "12", "1.4.0+b", "12", "15.0", fifteen, AvailabilityKind::noNewerUpdate},
    };
    for (const Case& c : cases) {
        QuillmarkUpdateChecker subject = checker();
        subject.currentVersion = c.currentVersion;
        subject.currentBuild = c.currentBuild;
        subject.currentOperatingSystem = c.running;
        json body = descriptor();
        body["bundle"]["version"] = c.remoteVersion;
        body["bundle"]["build"] = c.remoteBuild;
        body["bundle"]["minimumMacOS"] = c.minimum;
        const Outcome outcome = answer(TestResponse::json(200, body.dump()), subject);
        const std::string label = c.currentVersion + "/" + c.currentBuild + " against " + c.remoteVersion +
                                  "/" + c.remoteBuild + " minimum " + c.minimum;
        // Stops the test on a mismatch, because the next line's std::get would throw if the
        // outcome were an error.
        ASSERT_EQ(availabilityKind(outcome), c.expected) << label << ": " << describe(outcome);
        const auto& availability = std::get<QuillmarkUpdateAvailability>(outcome);
        // An offer that needs a newer system still carries the update, so only noNewerUpdate is
        // expected to come without one.
        if (c.expected == AvailabilityKind::noNewerUpdate) {
            EXPECT_FALSE(availability.update.has_value()) << label;
        } else {
            // The offer carries the descriptor's texts as written.
            ASSERT_TRUE(availability.update.has_value()) << label;
            EXPECT_EQ(availability.update->version, c.remoteVersion);
            EXPECT_EQ(availability.update->build, c.remoteBuild);
            EXPECT_EQ(availability.update->minimumMacOS, c.minimum);
            EXPECT_EQ(availability.update->artifactSHA256, digest);
        }
    }
}

// The rows each damage a valid descriptor and expect the same error kind. The row's name in the
// failure message is what tells them apart.
TEST_F(QuillmarkUpdateCheckerTest, eachDescriptorRuleFailsOnItsOwn) {
    struct Case {
        std::string name;
        std::function<void(json&)> change;
    };
    const std::string port = std::to_string(server.port());
    const std::string downloads = site() + "/downloads/";
    // Changes the filename and the URL together. If only the filename changed, the mismatch
    // between the two would cause the refusal and the filename's own rule would go untested.
    const auto setDownload = [downloads](json& d, const std::string& filename) {
        d["artifact"]["filename"] = filename;
        d["configuration"]["downloadURL"] = downloads + filename;
    };
    const Case cases[] = {
        {"schemaVersion 4",
         [](json& d) {
             d["schemaVersion"] = 4;
         }},
        {"schemaVersion 6",
         [](json& d) {
             d["schemaVersion"] = 6;
         }},
        {"schemaVersion as text",
         [](json& d) {
             d["schemaVersion"] = "5";
         }},
        {"schemaVersion with a fraction",
         [](json& d) {
             d["schemaVersion"] = 5.5;
         }},
        {"schemaVersion missing",
         [](json& d) {
             d.erase("schemaVersion");
         }},
        {"product in lower case",
         [](json& d) {
             d["product"] = "quillmark";
         }},
        {"other product",
         [](json& d) {
             d["product"] = "Quillmark Pro";
         }},
        {"bundle as an array",
         [](json& d) {
             d["bundle"] = json::array();
         }},
        {"other bundle identifier",
         [](json& d) {
             d["bundle"]["identifier"] = "app.quillmark.beta";
         }},
        {"bundle identifier in upper case",
         [](json& d) {
             d["bundle"]["identifier"] = "App.Quillmark";
         }},
        {"version of 129 bytes",
         [](json& d) {
             // "2.0.0-" is 6 bytes, and 123 more make 129. The text is otherwise a well-formed
             // pre-release version, so the length is what gets it refused.
             d["bundle"]["version"] = "2.0.0-" + std::string(123, 'a');
         }},
        {"build of 65 bytes",
         [](json& d) {
             // 64 zeros and a 9 are 65 bytes. As a number this is just 9, so the limit applies to
             // the text and not to the value.
             d["bundle"]["build"] = std::string(64, '0') + "9";
         }},
        {"version with two parts",
         [](json& d) {
             d["bundle"]["version"] = "1.5";
         }},
        {"version with a leading v",
         [](json& d) {
             d["bundle"]["version"] = "v1.5.0";
         }},
        {"build with an empty part",
         [](json& d) {
             d["bundle"]["build"] = "1..2";
         }},
        {"build as a number",
         [](json& d) {
             d["bundle"]["build"] = 20;
         }},
        {"minimum system 15.x",
         [](json& d) {
             d["bundle"]["minimumMacOS"] = "15.x";
         }},
        {"minimum system missing",
         [](json& d) {
             d["bundle"].erase("minimumMacOS");
         }},
        {"site that is no URL",
         [](json& d) {
             d["configuration"]["siteURL"] = "https://exa mple.com";
         }},
        {"site over http",
         [port](json& d) {
             d["configuration"]["siteURL"] = "http://127.0.0.1:" + port;
         }},
        {"site on another host",
         [port](json& d) {
             d["configuration"]["siteURL"] = "https://localhost:" + port;
         }},
        {"site on another port",
         [](json& d) {
             d["configuration"]["siteURL"] = "https://127.0.0.1:1";
         }},
        {"site without its port",
         [](json& d) {
             // An https URL without a port stands for port 443, so it does not match a site that
             // names the server's port.
             d["configuration"]["siteURL"] = "https://127.0.0.1";
         }},
        {"site with a path",
         [this](json& d) {
             d["configuration"]["siteURL"] = site() + "/site";
         }},
        {"site with a query",
         [this](json& d) {
             // A bare question mark is an empty query, and an empty query still counts as one.
             d["configuration"]["siteURL"] = site() + "?";
         }},
        {"download that is no URL",
         [](json& d) {
             d["configuration"]["downloadURL"] = "https://127.0.0.1:x/d";
         }},
        {"download with a query",
         [downloads](json& d) {
             d["configuration"]["downloadURL"] = downloads + "Quillmark-1.5.0.dmg?x=1";
         }},
        {"download with a fragment",
         [downloads](json& d) {
             // The same holds for fragments: a lone # is enough to be refused, although nothing
             // follows it.
             d["configuration"]["downloadURL"] = downloads + "Quillmark-1.5.0.dmg#";
         }},
        {"download on another port",
         [](json& d) {
             d["configuration"]["downloadURL"] = "https://127.0.0.1:1/downloads/Quillmark-1.5.0.dmg";
         }},
        {"download on another host",
         [port](json& d) {
             d["configuration"]["downloadURL"] =
                 "https://localhost:" + port + "/downloads/Quillmark-1.5.0.dmg";
         }},
        {"download in another folder",
         [this](json& d) {
             d["configuration"]["downloadURL"] = site() + "/files/Quillmark-1.5.0.dmg";
         }},
        {"download below the folder",
         [downloads](json& d) {
             d["configuration"]["downloadURL"] = downloads + "beta/Quillmark-1.5.0.dmg";
         }},
        {"download of another file",
         [downloads](json& d) {
             // This URL is fine in itself and lies in the right folder. It is refused because its
             // last part differs from the artifact's filename.
             d["configuration"]["downloadURL"] = downloads + "Quillmark-1.4.0.dmg";
         }},
        {"filename of 256 bytes",
         [&](json& d) {
             // 252 letters and the four bytes of ".dmg" make 256, one more than the longest name
             // accepted in the next test.
             setDownload(d, std::string(252, 'Q') + ".dmg");
         }},
        {"filename ending in .DMG",
         [&](json& d) {
             setDownload(d, "Quillmark-1.5.0.DMG");
         }},
        {"filename with a space",
         [&](json& d) {
             setDownload(d, "Quillmark 1.5.0.dmg");
         }},
        {"filename with a slash",
         [&](json& d) {
             setDownload(d, "beta/Quillmark-1.5.0.dmg");
         }},
        {"filename ..",
         [&](json& d) {
             setDownload(d, "..");
         }},
        {"bytes 0",
         [](json& d) {
             d["artifact"]["bytes"] = 0;
         }},
        {"bytes negative",
         [](json& d) {
             d["artifact"]["bytes"] = -1;
         }},
        {"bytes 1,073,741,825",
         [](json& d) {
             // One byte over the limit of 1,073,741,824, which is 2 to the power of 30.
             d["artifact"]["bytes"] = 1'073'741'825;
         }},
        {"bytes as text",
         [](json& d) {
             d["artifact"]["bytes"] = "48000000";
         }},
        {"bytes past 64 bits",
         [](json& d) {
             // The largest unsigned 64-bit value. Read into a signed 64-bit integer it would turn
             // into -1, so the range check has to cope with values above the signed range.
             d["artifact"]["bytes"] = 18446744073709551615u;
         }},
        {"upper-case digest",
         [](json& d) {
             // Replaces the first 16 digits with their upper-case forms. The length stays 64 and
             // the value is the same, so the case of the letters is the sole difference.
             d["artifact"]["sha256"] = "0123456789ABCDEF" + digest.substr(16);
         }},
        {"digest of 63 digits",
         [](json& d) {
             d["artifact"]["sha256"] = digest.substr(1);
         }},
        {"digest of 65 digits",
         [](json& d) {
             d["artifact"]["sha256"] = digest + "0";
         }},
        {"digest with a non-hex letter",
         [](json& d) {
             // Swaps the first digit for a g, which keeps the length at 64 and leaves the
             // character rule to refuse it.
             d["artifact"]["sha256"] = "g" + digest.substr(1);
         }},
        {"artifact missing",
         [](json& d) {
             d.erase("artifact");
         }},
        {"configuration null",
         [](json& d) {
             d["configuration"] = nullptr;
         }},
    };
    for (const Case& c : cases) {
        // A new descriptor for each row, so that one row's damage does not carry over into the
        // next.
        json body = descriptor();
        c.change(body);
        const Outcome outcome = answer(body);
        EXPECT_TRUE(failedWith(outcome, ErrorKind::invalidDescriptor)) << c.name << ": " << describe(outcome);
    }
}

// The counterpart to the test above: values right at the limits and harmless variations must still
// lead to an offer.
TEST_F(QuillmarkUpdateCheckerTest, acceptsWhatTheRulesAllow) {
    struct Case {
        std::string name;
        std::function<void(json&)> change;
    };
    const std::string port = std::to_string(server.port());
    const Case cases[] = {
        {"keys the format does not name",
         [](json& d) {
             // Unknown keys are put at the top level and inside all three nested objects, with an
             // object, a string, a null and an array as values. None of them may upset the check.
             d["notes"] = {{"en", "Faster"}};
             d["bundle"]["channel"] = "stable";
             d["configuration"]["mirror"] = nullptr;
             d["artifact"]["signature"] = json::array({1, 2});
         }},
        {"site in upper case with a root path",
         [port](json& d) {
             // The scheme's case does not matter, and a lone slash as path equals no path. A
             // longer path such as /site is refused.
             d["configuration"]["siteURL"] = "HTTPS://127.0.0.1:" + port + "/";
         }},
        {"bytes at the limit",
         [](json& d) {
             d["artifact"]["bytes"] = 1'073'741'824;
         }},
        {"bytes 1",
         [](json& d) {
             d["artifact"]["bytes"] = 1;
         }},
        {"filename of 255 bytes",
         [this](json& d) {
             // 251 letters and ".dmg" make 255 bytes, the longest name allowed.
             const std::string filename = std::string(251, 'Q') + ".dmg";
             d["artifact"]["filename"] = filename;
             d["configuration"]["downloadURL"] = site() + "/downloads/" + filename;
         }},
    };
    for (const Case& c : cases) {
        json body = descriptor();
        c.change(body);
        const Outcome outcome = answer(body);
        EXPECT_EQ(availabilityKind(outcome), AvailabilityKind::updateAvailable)
            << c.name << ": " << describe(outcome);
    }
}

TEST_F(QuillmarkUpdateCheckerTest, bodyMustPassTheStrictGate) {
    const std::string valid = descriptor().dump();
    // The descriptor without its outer braces. Rows put an extra member before or after it and
    // close the braces again, which yields texts that a json object could not hold, such as
    // repeated keys.
    const std::string inner = valid.substr(1, valid.size() - 2);
    struct Case {
        std::string name;
        std::string body;
        std::optional<AvailabilityKind> expected; // nothing: invalidDescriptor
    };
    const Case cases[] = {
        {"the descriptor with whitespace around it", " \r\n\t" + valid + "\n\n",
         AvailabilityKind::updateAvailable},
        {"a repeated top-level key", "{\"product\":\"Quillmark\"," + inner + "}", std::nullopt},
        {"a repeated key written as an escape", "{\"produc\\u0074\":\"Quillmark\"," + inner + "}",
         std::nullopt},
        {"a repeated key in a nested object",
         "{" + inner.substr(0, inner.size()) + ",\"extra\":{\"a\":1,\"a\":1}}", std::nullopt},
        {"two top-level values", valid + valid, std::nullopt},
        {"a comment", "/* release */" + valid, std::nullopt},
        {"a trailing comment", valid + "// release", std::nullopt},
        {"a byte-order mark", "\xEF\xBB\xBF" + valid, std::nullopt},
        {"ill-formed UTF-8", "{\"x\":\"\xC0\x80\"," + inner + "}", std::nullopt},
        {"a top-level array", "[" + valid + "]", std::nullopt},
        {"a top-level string", "\"Quillmark\"", std::nullopt},
        {"a lone surrogate", "{\"x\":\"\\ud800\"," + inner + "}", std::nullopt},
    };
    for (const Case& c : cases) {
        const Outcome outcome = answer(TestResponse::json(200, c.body));
        if (c.expected) {
            EXPECT_EQ(availabilityKind(outcome), c.expected) << c.name << ": " << describe(outcome);
        } else {
            EXPECT_TRUE(failedWith(outcome, ErrorKind::invalidDescriptor))
                << c.name << ": " << describe(outcome);
        }
    }
}

TEST_F(QuillmarkUpdateCheckerTest, onlyA200AnswerIsRead) {
    for (const int status : {301, 302, 307, 308}) {
        // Taken anew for each status, because the server's count keeps growing. Following the
        // redirect would raise it by two instead of one.
        const std::size_t before = server.requestCount();
        const Outcome outcome = answer(TestResponse::redirect(server.url("/.well-known/other.json"), status));
        EXPECT_EQ(std::get<QuillmarkUpdateCheckError>(outcome), QuillmarkUpdateCheckError::httpStatus(status))
            << describe(outcome);
        // The redirect is not followed.
        EXPECT_EQ(server.requestCount(), before + 1);
    }
    for (const int status : {201, 204, 206, 404, 500}) {
        // Even a valid descriptor in the body counts for nothing.
        const Outcome outcome = answer(TestResponse::json(status, status == 204 ? "" : descriptor().dump()));
        EXPECT_EQ(std::get<QuillmarkUpdateCheckError>(outcome), QuillmarkUpdateCheckError::httpStatus(status))
            << describe(outcome);
    }
    // An empty body with status 200 counts as a bad response and not as a bad descriptor, so the
    // two error kinds must stay distinct.
    EXPECT_TRUE(failedWith(answer(TestResponse::json(200, "")), ErrorKind::invalidResponse));
}

TEST_F(QuillmarkUpdateCheckerTest, bodyIsCappedAt65536Bytes) {
    const std::string valid = descriptor().dump();
    // Spaces after the object are allowed, so the padded text remains a valid descriptor of
    // exactly 65,536 bytes. The descriptor itself must be shorter than that, or the unsigned
    // subtraction would wrap around.
    const std::string atLimit = valid + std::string(65'536 - valid.size(), ' ');
    const std::string pastLimit = atLimit + " ";
    // A chunked answer does not announce its size, so the cap cannot rest on the Content-Length
    // header alone. Both forms must give the same results at the limit and one byte past it.
    for (const bool chunked : {false, true}) {
        const auto response = [chunked](const std::string& body) {
            TestResponse r = TestResponse::json(200, body);
            r.chunked = chunked;
            return r;
        };
        const std::string label = chunked ? "chunked" : "with a length";
        EXPECT_EQ(availabilityKind(answer(response(atLimit))), AvailabilityKind::updateAvailable) << label;
        EXPECT_TRUE(failedWith(answer(response(pastLimit)), ErrorKind::responseTooLarge)) << label;
        // 65,536 bytes reach the gate, which refuses what it must.
        EXPECT_TRUE(failedWith(answer(response("x" + atLimit.substr(1))), ErrorKind::invalidDescriptor))
            << label;
    }
}

// Rows change a field of the checker instead of the descriptor. They go through run() with nothing
// queued, since no request may reach the server.
TEST_F(QuillmarkUpdateCheckerTest, preconditionsFailBeforeAnythingIsSent) {
    struct Case {
        std::string name;
        std::function<void(QuillmarkUpdateChecker&)> change;
    };
    const Case cases[] = {
        {"no site",
         [](QuillmarkUpdateChecker& c) {
             c.siteURL.reset();
         }},
        {"site over http",
         [](QuillmarkUpdateChecker& c) {
             c.siteURL = url("http://quillmark.app");
         }},
        {"site with a query",
         [](QuillmarkUpdateChecker& c) {
             c.siteURL = url("https://quillmark.app/?a");
         }},
        {"site with a fragment",
         [](QuillmarkUpdateChecker& c) {
             c.siteURL = url("https://quillmark.app#");
         }},
        {"site with a user",
         [](QuillmarkUpdateChecker& c) {
             c.siteURL = url("https://me@quillmark.app");
         }},
        {"site without a host",
         [](QuillmarkUpdateChecker& c) {
             // With a single slash there is no authority part, so this parses as a path without a
             // host.
             c.siteURL = url("https:/quillmark");
         }},
        {"empty bundle identifier",
         [](QuillmarkUpdateChecker& c) {
             c.bundleIdentifier.clear();
         }},
        {"bundle identifier of 256 bytes",
         [](QuillmarkUpdateChecker& c) {
             c.bundleIdentifier = std::string(256, 'a');
         }},
        {"timeout 0",
         [](QuillmarkUpdateChecker& c) {
             c.timeout = 0;
         }},
        {"negative timeout",
         [](QuillmarkUpdateChecker& c) {
             c.timeout = -1;
         }},
        {"timeout 60.5",
         [](QuillmarkUpdateChecker& c) {
             c.timeout = 60.5;
         }},
        {"timeout NaN",
         [](QuillmarkUpdateChecker& c) {
             // Comparisons with NaN are false, so a test of the form "too small or too large"
             // would let it pass. The range check must be written to refuse it.
             c.timeout = std::numeric_limits<double>::quiet_NaN();
         }},
        {"version 1.0",
         [](QuillmarkUpdateChecker& c) {
             c.currentVersion = "1.0";
         }},
        {"empty version",
         [](QuillmarkUpdateChecker& c) {
             c.currentVersion.clear();
         }},
        {"empty build",
         [](QuillmarkUpdateChecker& c) {
             c.currentBuild.clear();
         }},
        {"build 1.2.3.4",
         [](QuillmarkUpdateChecker& c) {
             // Four parts are one too many for a build, while shorter forms such as 12 and 12.0
             // are accepted elsewhere in these tests.
             c.currentBuild = "1.2.3.4";
         }},
        {"no transport",
         [](QuillmarkUpdateChecker& c) {
             c.transport.reset();
         }},
    };
    for (const Case& c : cases) {
        QuillmarkUpdateChecker subject = checker();
        c.change(subject);
        const Outcome outcome = run(subject);
        EXPECT_TRUE(failedWith(outcome, ErrorKind::invalidConfiguration))
            << c.name << ": " << describe(outcome);
    }
    // Checked once after the loop: the count covers the whole test, so zero here holds for all the
    // rows.
    EXPECT_EQ(server.requestCount(), 0u);

    // The bounds themselves pass: the request is sent (and the descriptor, naming app.quillmark,
    // does not match the identifier).
    QuillmarkUpdateChecker atBounds = checker();
    atBounds.timeout = 60.0;
    atBounds.bundleIdentifier = std::string(255, 'a');
    // The error kind is the proof: invalidDescriptor can only come up after the configuration was
    // accepted and an answer was read.
    EXPECT_TRUE(failedWith(answer(TestResponse::json(200, descriptor().dump()), atBounds),
                           ErrorKind::invalidDescriptor));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(QuillmarkUpdateCheckerTest, failuresBelowHTTPAreTransportFailures) {
    QuillmarkUpdateChecker closed = checker();
    // Nothing is queued, because the connection itself is meant to fail before any HTTP is
    // exchanged.
    closed.siteURL = url("https://127.0.0.1:" + std::to_string(testing::closedLocalPort()));
    EXPECT_TRUE(failedWith(run(closed), ErrorKind::transportFailure));

    EXPECT_TRUE(failedWith(answer(TestResponse::noAnswer()), ErrorKind::transportFailure));

    QuillmarkUpdateChecker impatient = checker();
    // The answer comes after 5 seconds and the checker waits 0.2, so the time-out ends the check.
    // It is reported like other transport failures and has no kind of its own.
    impatient.timeout = 0.2;
    EXPECT_TRUE(failedWith(answer(TestResponse::json(200, descriptor().dump()).withDelay(5s), impatient),
                           ErrorKind::transportFailure));

    // A server whose certificate nobody here trusts.
    TestCertificateAuthority stranger("Stranger CA");
    HttpsTestServer untrusted(stranger);
    QuillmarkUpdateChecker unverified = checker();
    // This server's certificate comes from the second authority, while the session was given the
    // first one's. The handshake fails, so no answer needs to be queued.
    unverified.siteURL = url(untrusted.url(""));
    EXPECT_TRUE(failedWith(run(unverified), ErrorKind::transportFailure));
}

TEST_F(QuillmarkUpdateCheckerTest, cancelledCheckEndsAsCancellation) {
    server.enqueue(TestResponse::json(200, descriptor().dump()).withDelay(60s));
    const QuillmarkUpdateChecker subject = checker();
    const auto started = std::chrono::steady_clock::now();
    auto task =
        spawnTask(context.get_executor(), [subject]() -> asio::awaitable<QuillmarkUpdateAvailability> {
            co_return co_await subject.check();
        });
    // Drives the context until the server has seen the request, so the cancellation hits a check
    // that is waiting for its answer and not one that has yet to start.
    ASSERT_TRUE(runUntil(context, [&] { return server.requestCount() == 1; }));
    task.cancel();
    ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
    // The elapsed time rules out waiting for the 60-second answer. It does not rule out the
    // checker's own 10-second time-out; the exception type expected below does that.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await task.value(); }),
                 CancellationError);
}

// For what the real session never reports: an answer from another URL, and errors of every kind.
class ScriptedTransport final : public QuillmarkUpdateHTTPTransport {
public:
    explicit ScriptedTransport(std::function<QuillmarkUpdateHTTPResponse(const HttpRequest&)> script)
        : m_script(std::move(script)) {}

    asio::awaitable<QuillmarkUpdateHTTPResponse> data(HttpRequest request) override {
        // The script runs when the coroutine is awaited, so an exception it throws reaches the
        // checker just as one from a real transport would.
        co_return m_script(request);
    }

private:
    std::function<QuillmarkUpdateHTTPResponse(const HttpRequest&)> m_script;
};

TEST_F(QuillmarkUpdateCheckerTest, sortsWhatTheTransportReports) {
    const std::string body = descriptor().dump();
    // Runs a full check with the given script as its transport. The check has ended when this
    // returns, so a script may safely refer to the caller's local variables.
    const auto withTransport = [this](std::function<QuillmarkUpdateHTTPResponse(const HttpRequest&)> script) {
        QuillmarkUpdateChecker subject = checker();
        subject.transport = std::make_shared<ScriptedTransport>(std::move(script));
        return run(subject);
    };
    const auto answerFrom = [&](std::string finalURL) {
        // Copies the body and the URL into the script, because finalURL is a parameter and is gone
        // once answerFrom returns.
        return [body, finalURL](const HttpRequest&) {
            return QuillmarkUpdateHTTPResponse{{body.begin(), body.end()}, 200, url(finalURL)};
        };
    };
    const std::string descriptorURL = site() + "/.well-known/quillmark-update.json";

    EXPECT_EQ(availabilityKind(withTransport(answerFrom(descriptorURL))), AvailabilityKind::updateAvailable);
    // URLs compare by their text.
    EXPECT_TRUE(failedWith(withTransport(answerFrom(site() + "/.well-known/other.json")),
                           ErrorKind::invalidResponse));
    // Replaces the five letters of "https" with capitals. The address means the same, but the
    // answer's URL must equal the requested one letter for letter. A site given in capitals works
    // in the first test because its request is spelt that way too.
    EXPECT_TRUE(
        failedWith(withTransport(answerFrom("HTTPS" + descriptorURL.substr(5))), ErrorKind::invalidResponse));

    // The transport's own update-check errors pass unchanged; anything else is a transport failure.
    for (const auto kind : {ErrorKind::invalidResponse, ErrorKind::responseTooLarge}) {
        const Outcome outcome = withTransport([kind](const HttpRequest&) -> QuillmarkUpdateHTTPResponse {
            throw QuillmarkUpdateCheckError(kind);
        });
        EXPECT_TRUE(failedWith(outcome, kind)) << describe(outcome);
    }
    // An exception of a type the checker does not know is turned into a transport failure.
    EXPECT_TRUE(failedWith(withTransport([](const HttpRequest&) -> QuillmarkUpdateHTTPResponse {
                               throw std::runtime_error("lost");
                           }),
                           ErrorKind::transportFailure));
    // Cancellation is the exception to that rule: it must come out as itself, so that callers can
    // tell a stopped check from a failed one.
    EXPECT_THROW(
        withTransport([](const HttpRequest&) -> QuillmarkUpdateHTTPResponse { throw CancellationError(); }),
        CancellationError);

    // A body the real transport would have refused is refused here too.
    const Outcome tooLarge = withTransport([&](const HttpRequest&) {
        // 65,537 blanks, one over the cap, with the right status and URL. The size has to be
        // judged before the content, or the blank body would be reported as another kind of error.
        return QuillmarkUpdateHTTPResponse{std::vector<std::uint8_t>(65'537, ' '), 200, url(descriptorURL)};
    });
    EXPECT_TRUE(failedWith(tooLarge, ErrorKind::responseTooLarge));

    // The request carries the checker's time-out.
    std::optional<HttpRequest> seen;
    // The outcome is ignored here; the script exists to copy the request out for the checks below.
    withTransport([&](const HttpRequest& request) {
        seen = request;
        return QuillmarkUpdateHTTPResponse{{body.begin(), body.end()}, 200, url(descriptorURL)};
    });
    ASSERT_TRUE(seen.has_value());
    // The 10.0 is the time-out that checker() sets, passed on unchanged.
    EXPECT_EQ(seen->timeout.count(), 10.0);
    EXPECT_EQ(seen->url.buffer(), descriptorURL);
}

} // namespace
} // namespace quillmark
