#pragma once

#include "platform/OperatingSystemVersion.hpp"
#include "updates/QuillmarkUpdateAvailability.hpp"
#include "updates/QuillmarkUpdateCheckError.hpp"
#include "updates/QuillmarkUpdateHTTPTransport.hpp"
#include "updates/QuillmarkUpdateRules.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quillmark {

// Fetches the product site's update descriptor and decides whether a newer release exists and
// whether this system can run it. The descriptor is trusted with nothing: the body is capped, must
// pass the strict JSON gate, and every field is held against fixed rules, its addresses against
// the configured site. Nothing is stored between checks.
struct QuillmarkUpdateChecker {
    static constexpr std::string_view descriptorPath = updateDescriptorPath;
    static constexpr std::size_t maximumDescriptorBytes = 65'536;
    static constexpr std::int64_t maximumArtifactBytes = 1'073'741'824;

    std::optional<boost::urls::url> siteURL;
    std::string bundleIdentifier;
    std::string currentVersion;
    std::string currentBuild;
    OperatingSystemVersion currentOperatingSystem;
    // Seconds; more than 0 and at most 60.
    double timeout = 10.0;
    std::shared_ptr<QuillmarkUpdateHTTPTransport> transport;

    // The site URL followed by the descriptor path, when the site URL passes the site test.
    std::optional<boost::urls::url> descriptorURL() const;

    // Throws QuillmarkUpdateCheckError, or CancellationError when the transport reports
    // cancellation. The check works on a copy of the checker, which may go away meanwhile.
    boost::asio::awaitable<QuillmarkUpdateAvailability> check() const;

    // What the check does with a body it received: the JSON gate, the decoding, the descriptor
    // rules and the decision. Throws QuillmarkUpdateCheckError (invalidDescriptor, or
    // invalidConfiguration when the running version or build does not parse).
    QuillmarkUpdateAvailability availabilityForDescriptor(std::span<const std::uint8_t> body) const;
};

} // namespace quillmark
