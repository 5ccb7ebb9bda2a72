#pragma once

#include "updates/QuillmarkUpdateHTTPTransport.hpp"

#include <chrono>
#include <memory>

namespace quillmark {

class HttpSession;

// The update check's transport over an HTTP session: ephemeral, redirects never followed (a 3xx is
// the answer), the whole exchange bounded by 60 seconds, and the body refused with
// QuillmarkUpdateCheckError::responseTooLarge once it would pass 65,536 bytes, before the byte
// past the limit is kept. The status code is not judged here.
class URLSessionQuillmarkUpdateHTTPTransport final : public QuillmarkUpdateHTTPTransport {
public:
    static constexpr std::chrono::duration<double> resourceTimeout{60.0};

    // A session of its own that trusts the system's certificate store.
    URLSessionQuillmarkUpdateHTTPTransport();
    // Wraps a session the caller made (a test's, trusting its own authority).
    explicit URLSessionQuillmarkUpdateHTTPTransport(std::shared_ptr<HttpSession> session);

    // Network, time-out and TLS failures are thrown unchanged (NetworkError), and so is
    // cancellation (CancellationError).
    boost::asio::awaitable<QuillmarkUpdateHTTPResponse> data(HttpRequest request) override;

private:
    std::shared_ptr<HttpSession> m_session;
};

} // namespace quillmark
