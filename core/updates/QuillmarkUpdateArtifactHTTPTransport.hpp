#pragma once

#include "platform/http/HttpRequest.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>
#include <cstdint>
#include <memory>

namespace quillmark {

class QuillmarkUpdateArtifactDestination;

// What the downloader needs of the answer to the image request; the body itself is in the file.
struct QuillmarkUpdateArtifactHTTPResponse {
    int statusCode = 0;
    boost::urls::url finalURL;
    // Body bytes handed to the file.
    std::int64_t bytesWritten = 0;

    // The URL compares by its text.
    friend bool operator==(const QuillmarkUpdateArtifactHTTPResponse& a,
                           const QuillmarkUpdateArtifactHTTPResponse& b) {
        return a.statusCode == b.statusCode && a.finalURL.buffer() == b.finalURL.buffer() &&
               a.bytesWritten == b.bytesWritten;
    }
};

// Streams the body of one request into the destination's file, at most maximumBytes of it. It
// judges neither the status nor the address. Throws QuillmarkUpdateDownloadError for its own
// failures, CancellationError when the calling task is cancelled, and anything else as it comes.
class QuillmarkUpdateArtifactHTTPTransport {
public:
    virtual ~QuillmarkUpdateArtifactHTTPTransport() = default;

    virtual boost::asio::awaitable<QuillmarkUpdateArtifactHTTPResponse>
    download(HttpRequest request, std::shared_ptr<QuillmarkUpdateArtifactDestination> destination,
             std::int64_t maximumBytes) = 0;
};

} // namespace quillmark
