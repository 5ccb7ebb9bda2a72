#pragma once

// HTTP and HTTPS requests over one libcurl multi handle that runs on a thread of its own.
//
// - Ephemeral: no cookies, no cache, no stored credentials (.netrc is ignored).
// - Redirects are never followed: a 3xx answer is the final response.
// - Each request has its own time-out (HttpRequest::timeout).
// - Connections (and their TLS sessions) are reused between the requests of one session.
// - TLS is verified against the system's certificate store. A test makes a session trust its own
//   certificate authority instead:
//       HttpSession session(HttpSessionConfiguration{authority.certificatePEM()});
// - Failures below HTTP (connection, time-out, TLS, a connection closed without a complete
//   answer) throw NetworkError with libcurl's code. A request whose method is not a token, or
//   whose header fields hold a name that is not one or a control character other than tab in a
//   value (CR, LF, NUL, DEL, ...), throws std::invalid_argument and is not sent.
// - Cancelling the awaiting task ends its request at once with CancellationError and stops the
//   transfer. invalidate() (and destroying the session) ends every request under way with
//   CancellationError; requests made afterwards throw CancellationError without being sent.
// - The awaiting coroutine resumes on its own executor, exactly once.
// - Destroying the session ends every request under way with CancellationError and stops its
//   thread: once the destructor returns, the session wakes no waiter any more. Requests under way
//   keep what they need alive, so the session may be destroyed on any thread, even in its own
//   sink.

#include "platform/http/HttpRequest.hpp"
#include "platform/http/HttpResponse.hpp"
#include "platform/http/HttpSessionConfiguration.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace quillmark {

class HttpSession {
public:
    // Receives the body chunk by chunk, on the session's thread. An exception it throws stops the
    // transfer and is rethrown to the awaiting caller. Once the caller's request has ended
    // (cancelled), the sink is not called again; it is destroyed on the caller's side as the request
    // ends, so it may own the session.
    using BodySink = std::function<void(std::span<const std::uint8_t>)>;

    explicit HttpSession(HttpSessionConfiguration configuration = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sends the request and collects the body, at most maximumBodyBytes of it (see
    // HttpResponse::bodyExceededLimit).
    boost::asio::awaitable<HttpResponse> data(HttpRequest request, std::uint64_t maximumBodyBytes);

    // Sends the request and hands the body to the sink as it arrives, at most maximumBodyBytes
    // of it: an announced length above the limit stops the transfer before the first body byte,
    // and a chunk that would pass the limit is not handed over.
    boost::asio::awaitable<HttpResponse> stream(HttpRequest request, std::uint64_t maximumBodyBytes,
                                                BodySink sink);

    void invalidate();
    bool isInvalidated() const;

private:
    struct Engine;
    boost::asio::awaitable<HttpResponse> perform(HttpRequest request, std::uint64_t maximumBodyBytes,
                                                 BodySink sink);

    std::shared_ptr<Engine> m_engine;
};

} // namespace quillmark
