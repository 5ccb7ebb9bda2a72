#include "updates/URLSessionQuillmarkUpdateArtifactHTTPTransport.hpp"

#include "platform/async/Cancellation.hpp"
#include "platform/http/HttpSession.hpp"
#include "updates/QuillmarkUpdateArtifactDestination.hpp"
#include "updates/QuillmarkUpdateDownloadError.hpp"

namespace quillmark {

namespace {

using Kind = QuillmarkUpdateDownloadError::Kind;

boost::asio::awaitable<QuillmarkUpdateArtifactHTTPResponse>
streamIntoFile(HttpSessionConfiguration configuration, HttpRequest request,
               std::shared_ptr<QuillmarkUpdateArtifactDestination> destination, std::int64_t maximumBytes) {
    if (maximumBytes < 1) {
        throw QuillmarkUpdateDownloadError(Kind::invalidRelease);
    }
    co_await checkCancellation();
    if (!destination) {
        throw QuillmarkUpdateDownloadError(Kind::localFileFailure);
    }
    // The writer is shared with the sink, which the session calls on its own thread; once the
    // request has ended it is not called again, so closing the writer here is the last use.
    std::shared_ptr<QuillmarkUpdateArtifactDestination::Writer> writer = destination->makeWriter();
    HttpSession::BodySink sink = [writer](std::span<const std::uint8_t> chunk) {
        writer->write(chunk);
    };

    const double seconds = request.timeout.count();
    if (!(seconds > 0.0) ||
        seconds > URLSessionQuillmarkUpdateArtifactHTTPTransport::resourceTimeout.count()) {
        request.timeout = URLSessionQuillmarkUpdateArtifactHTTPTransport::resourceTimeout;
    }
    // The session serves this one download; the sink does not own it, so the session is released
    // here, on the waiter's side.
    HttpSession session(std::move(configuration));
    HttpResponse response;
    try {
        auto transfer =
            session.stream(std::move(request), static_cast<std::uint64_t>(maximumBytes), std::move(sink));
        response = co_await std::move(transfer);
    } catch (...) {
        writer->close();
        throw;
    }
    writer->close();
    if (response.bodyExceededLimit) {
        throw QuillmarkUpdateDownloadError(Kind::responseTooLarge);
    }
    if (response.url.empty()) {
        throw QuillmarkUpdateDownloadError(Kind::transportFailure);
    }
    co_return QuillmarkUpdateArtifactHTTPResponse{response.statusCode, std::move(response.url),
                                                  static_cast<std::int64_t>(response.bodyBytes)};
}

} // namespace

URLSessionQuillmarkUpdateArtifactHTTPTransport::URLSessionQuillmarkUpdateArtifactHTTPTransport(
    HttpSessionConfiguration configuration)
    : m_configuration(std::move(configuration)) {}

boost::asio::awaitable<QuillmarkUpdateArtifactHTTPResponse>
URLSessionQuillmarkUpdateArtifactHTTPTransport::download(
    HttpRequest request, std::shared_ptr<QuillmarkUpdateArtifactDestination> destination,
    std::int64_t maximumBytes) {
    return streamIntoFile(m_configuration, std::move(request), std::move(destination), maximumBytes);
}

} // namespace quillmark
