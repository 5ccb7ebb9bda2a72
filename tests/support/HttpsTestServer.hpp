#pragma once

// A local HTTPS server for tests of anything that speaks HTTP: it records every request and
// answers as the test says.
//
//     TestCertificateAuthority authority;               // trust authority.certificatePEM()
//     HttpsTestServer server(authority);                 // https://127.0.0.1:<port>
//     server.enqueue(TestResponse::json(429, "{}").withHeader("Retry-After", "120"));
//     server.setDefaultResponse(TestResponse::json(200, R"({"id":"abc"})"));
//     ... make requests to server.url("/topic") ...
//     std::vector<TestRequest> seen = server.requests();
//
// Each request takes the next enqueued answer, or the default answer (200, empty body) when none
// is left. An answer may wait before it is sent (a delay ends early when the server stops), be a
// redirect, come in chunks without a Content-Length, or be no answer at all: the connection is
// closed once the request has been read. Connections stay open for reuse (keep-alive). libcurl
// sends a request once more when a reused connection closes without an answer, so a test that
// wants that failure makes "no answer" the default answer (setDefaultResponse) rather than one
// enqueued answer.
//
// For a server whose certificate a client must refuse, construct it with a second authority that
// the client does not trust.

#include "support/TestCertificateAuthority.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark::testing {

using TestHeaders = std::vector<std::pair<std::string, std::string>>;

struct TestRequest {
    std::string method;
    std::string path;   // without the query
    std::string target; // path and query as sent
    TestHeaders headers;
    std::string body;
    int remotePort = 0; // the client's port: equal ports mean one reused connection

    // The first header of that name (names compare ignoring case).
    std::optional<std::string> header(std::string_view name) const;
};

struct TestResponse {
    int status = 200;
    TestHeaders headers;
    std::string body;
    std::chrono::milliseconds delay{0};
    bool chunked = false;
    bool closeWithoutAnswer = false;

    static TestResponse json(int status, std::string body);
    static TestResponse redirect(std::string location, int status = 302);
    static TestResponse noAnswer();

    TestResponse withHeader(std::string name, std::string value) &&;
    TestResponse withDelay(std::chrono::milliseconds wait) &&;
};

class HttpsTestServer {
public:
    explicit HttpsTestServer(const TestCertificateAuthority& authority);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int port() const;
    // "https://127.0.0.1:<port>" followed by the path.
    std::string url(std::string_view path = "/") const;

    void setDefaultResponse(TestResponse response);
    void enqueue(TestResponse response);

    std::vector<TestRequest> requests() const;
    std::size_t requestCount() const;
    // Waits until at least `count` requests have arrived; false after the time-out.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> m_implementation;
};

} // namespace quillmark::testing
