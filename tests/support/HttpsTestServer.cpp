/*
 * Runs an httplib TLS server on its own thread and lets a test script its answers. Requests of the
 * registered methods reach one handler, which records the request, picks an answer, waits out its
 * delay and then fills in the httplib response or cuts the connection. Test threads queue answers
 * and read the record under the same mutex as the handler, and one condition variable signals both
 * arrivals and shutdown. The constructor returns once the server is running; the destructor
 * releases delayed handlers before it stops the server and joins the thread.
 */
#include "support/HttpsTestServer.hpp"

#include <condition_variable>
#include <deque>
#include <httplib.h>
#include <mutex>
#include <openssl/ssl.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <thread>

namespace quillmark::testing {

std::optional<std::string> TestRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // The lengths must match first: strncasecmp compares just that many characters, so a mere
        // prefix would pass, and a string_view need not end in a null.
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

TestResponse TestResponse::json(int status, std::string body) {
    TestResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(body);
    return response;
}

TestResponse TestResponse::redirect(std::string location, int status) {
    TestResponse response;
    response.status = status;
    response.headers = {{"Location", std::move(location)}};
    return response;
}

TestResponse TestResponse::noAnswer() {
    TestResponse response;
    response.closeWithoutAnswer = true;
    return response;
}

// Callable on temporaries, so it chains after json() or redirect(). It appends, leaving headers of
// the same name in place.
TestResponse TestResponse::withHeader(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

TestResponse TestResponse::withDelay(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
}

struct HttpsTestServer::Implementation {
    explicit Implementation(const TestCertificateAuthority& authority)
        : credentials(authority.issueServerCredentials()),
          server(credentials.certificate.get(), credentials.privateKey.get()) {}

    void handle(const httplib::Request& request, httplib::Response& response) {
        TestResponse answer;
        {
            std::unique_lock lock(mutex);
            TestRequest arrived{request.method, request.path,       request.target, {},
                                request.body,   request.remote_port};
            for (const auto& [name, value] : request.headers) {
                arrived.headers.emplace_back(name, value);
            }
            // Recorded before the delay, so waitForRequests() can return while the answer is still
            // held back.
            recorded.push_back(std::move(arrived));
            if (!queued.empty()) {
                answer = std::move(queued.front());
                queued.pop_front();
            } else {
                // Copied, not moved, because later requests need the default again.
                answer = defaultResponse;
            }
            changed.notify_all();
            if (answer.delay.count() > 0) {
                // The wait gives up the mutex, so other requests and the test go on meanwhile.
                // Arrivals also wake it, but the predicate lets just shutdown end it early.
                changed.wait_for(lock, answer.delay, [this] { return stopping; });
            }
        }
        // Shutting the socket down instead of closing it leaves the descriptor for httplib to
        // close.
        if (answer.closeWithoutAnswer) {
            // The response that the server then tries to write goes nowhere.
            ::shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
            return;
        }
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) {
            response.set_header(name, value);
        }
        const auto contentType = response.get_header_value("Content-Type");
        if (answer.chunked) {
            // httplib calls the provider after this handler has returned, so the body is kept
            // alive by shared ownership.
            auto body = std::make_shared<std::string>(std::move(answer.body));
            response.set_chunked_content_provider(
                contentType.empty() ? "application/octet-stream" : contentType,
                [body](std::size_t offset, httplib::DataSink& sink) {
                    // A body of 2500 bytes goes out as 1024, 1024 and 452 bytes; the next call
                    // finds offset 2500 and ends the stream.
                    constexpr std::size_t piece = 1024;
                    if (offset < body->size()) {
                        sink.write(body->data() + offset, std::min(piece, body->size() - offset));
                    } else {
                        sink.done();
                    }
                    return true;
                });
        } else {
            response.body = std::move(answer.body);
        }
    }

    // Declared before the server, whose initializer uses the certificate and key.
    TestServerCredentials credentials;
    httplib::SSLServer server;
    std::thread thread;
    int port = 0;

    // Guards the fields declared after the condition variable; handlers and test threads share
    // them.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::vector<TestRequest> recorded;
    std::deque<TestResponse> queued;
    TestResponse defaultResponse;
};

HttpsTestServer::HttpsTestServer(const TestCertificateAuthority& authority)
    : m_implementation(std::make_unique<Implementation>(authority)) {
    auto& impl = *m_implementation;
    if (!impl.server.is_valid()) {
        throw std::runtime_error("The test server's TLS context could not be set up.");
    }
    // The reference stays valid because the implementation lives on the heap and is destroyed
    // after the thread is joined.
    const auto handler = [&impl](const httplib::Request& request, httplib::Response& response) {
        impl.handle(request, response);
    };
    impl.server.Get(".*", handler);
    impl.server.Post(".*", handler);
    impl.server.Put(".*", handler);
    impl.server.Patch(".*", handler);
    impl.server.Delete(".*", handler);
    impl.server.Options(".*", handler);
    impl.server.set_keep_alive_max_count(100000);
    impl.server.set_tcp_nodelay(true);
    // Binding before the thread starts makes the port known, and a failure can still be thrown to
    // the caller.
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
    if (impl.port <= 0) {
        throw std::runtime_error("The test server could not bind a port.");
    }
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // Without this wait, a test could call the server, or the destructor stop it, before it is
    // running.
    while (!impl.server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HttpsTestServer::~HttpsTestServer() {
    auto& impl = *m_implementation;
    {
        // Set under the mutex, so a handler about to wait cannot miss the change. A handler left
        // sleeping would hold up the join for the rest of its delay.
        std::lock_guard lock(impl.mutex);
        impl.stopping = true;
    }
    impl.changed.notify_all();
    impl.server.stop();
    impl.thread.join();
}

int HttpsTestServer::port() const {
    return m_implementation->port;
}

std::string HttpsTestServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

void HttpsTestServer::setDefaultResponse(TestResponse response) {
    std::lock_guard lock(m_implementation->mutex);
    m_implementation->defaultResponse = std::move(response);
}

void HttpsTestServer::enqueue(TestResponse response) {
    std::lock_guard lock(m_implementation->mutex);
    m_implementation->queued.push_back(std::move(response));
}

std::vector<TestRequest> HttpsTestServer::requests() const {
    std::lock_guard lock(m_implementation->mutex);
    return m_implementation->recorded;
}

std::size_t HttpsTestServer::requestCount() const {
    std::lock_guard lock(m_implementation->mutex);
    return m_implementation->recorded.size();
}

// The count runs from the server's construction, not from this call: after two requests, pass 3 to
// wait for one more. If enough have already arrived, it returns at once.
bool HttpsTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_implementation->mutex);
    return m_implementation->changed.wait_for(lock, timeout,
                                              [&] { return m_implementation->recorded.size() >= count; });
}

} // namespace quillmark::testing
