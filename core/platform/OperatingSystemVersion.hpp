#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmark {

// A dotted operating-system version; ordered by major, then minor, then patch.
struct OperatingSystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;

    friend auto operator<=>(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

// "15", "15.1" or "15.1.2": one to three parts of ASCII digits (leading zeros allowed), each fitting
// a signed 64-bit integer; missing parts are 0. Anything else is nothing.
std::optional<OperatingSystemVersion> parseOperatingSystemVersion(std::string_view text);

// The numeric prefix of a kernel release ("6.1.0-18-amd64" is 6.1.0, "5.10-rc1" is 5.10.0): up to
// three dotted runs of digits from its start. Nothing when the release does not start with one.
std::optional<OperatingSystemVersion> operatingSystemVersionFromKernelRelease(std::string_view release);

// The running system: the prefix of the kernel release that uname reports, or 0.0.0 if it has none.
OperatingSystemVersion runningOperatingSystemVersion();

} // namespace quillmark
