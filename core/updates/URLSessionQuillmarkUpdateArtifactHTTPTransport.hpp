#pragma once

#include "platform/http/HttpSessionConfiguration.hpp"
#include "updates/QuillmarkUpdateArtifactHTTPTransport.hpp"

#include <chrono>

namespace quillmark {

// The image download over an HTTP session of its own per download: ephemeral, redirects never
// followed (a 3xx is the answer, from the requested URL), the whole exchange bounded by 60 seconds.
// The body goes chunk by chunk into the destination's writer and is never held in memory. An
// announced length above the maximum stops the transfer before the first body byte; a chunk that
// would pass it is not written; both throw QuillmarkUpdateDownloadError::responseTooLarge.
// Cancelling the calling task ends the transfer at once with CancellationError; no chunk is written
// after the call has returned.
class URLSessionQuillmarkUpdateArtifactHTTPTransport final : public QuillmarkUpdateArtifactHTTPTransport {
public:
    static constexpr std::chrono::duration<double> resourceTimeout{60.0};

    // Production trusts the system's certificate store; a test passes its own authority.
    explicit URLSessionQuillmarkUpdateArtifactHTTPTransport(HttpSessionConfiguration configuration = {});

    // A maximum below 1 throws invalidRelease before anything is sent; a refused writer throws
    // localFileFailure before anything is sent, and so does a failed write during the transfer.
    // Network, time-out and TLS failures are thrown unchanged (NetworkError).
    boost::asio::awaitable<QuillmarkUpdateArtifactHTTPResponse>
    download(HttpRequest request, std::shared_ptr<QuillmarkUpdateArtifactDestination> destination,
             std::int64_t maximumBytes) override;

private:
    HttpSessionConfiguration m_configuration;
};

} // namespace quillmark
