/*
 * Fetches the update descriptor through a shared HTTP session, capping the request's time-out and
 * the body size on the way in and turning an unusable response into a QuillmarkUpdateCheckError on
 * the way out.
 */
#include "updates/URLSessionQuillmarkUpdateHTTPTransport.hpp"

#include "platform/http/HttpSession.hpp"
#include "updates/QuillmarkUpdateCheckError.hpp"
#include "updates/QuillmarkUpdateChecker.hpp"

namespace quillmark {

URLSessionQuillmarkUpdateHTTPTransport::URLSessionQuillmarkUpdateHTTPTransport()
    : m_session(std::make_shared<HttpSession>()) {}

URLSessionQuillmarkUpdateHTTPTransport::URLSessionQuillmarkUpdateHTTPTransport(
    std::shared_ptr<HttpSession> session)
    : m_session(std::move(session)) {}

boost::asio::awaitable<QuillmarkUpdateHTTPResponse>
URLSessionQuillmarkUpdateHTTPTransport::data(HttpRequest request) {
    // The request's own time-out applies within the session's bound, and the bound alone when the
    // request names none.
    const double seconds = request.timeout.count();
    // Written as a negation so that NaN, like zero and negative values, also falls back to the
    // bound.
    if (!(seconds > 0.0) || seconds > resourceTimeout.count()) {
        request.timeout = resourceTimeout;
    }
    // The coroutine's own reference keeps the session alive while it is suspended, even if this
    // transport is destroyed meanwhile.
    const auto session = m_session;
    HttpResponse response =
        co_await session->data(std::move(request), QuillmarkUpdateChecker::maximumDescriptorBytes);
    if (response.url.empty()) {
        throw QuillmarkUpdateCheckError(QuillmarkUpdateCheckError::Kind::invalidResponse);
    }
    if (response.bodyExceededLimit) {
        throw QuillmarkUpdateCheckError(QuillmarkUpdateCheckError::Kind::responseTooLarge);
    }
    co_return QuillmarkUpdateHTTPResponse{std::move(response.body), response.statusCode, std::move(response.url)};
}

} // namespace quillmark
