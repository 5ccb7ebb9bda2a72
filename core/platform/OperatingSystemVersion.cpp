/*
 * Extracts version numbers from text and from the running kernel. A kernel release is first cut to
 * its numeric prefix and then goes through the same parser as a plain version, so both obey the
 * same limits.
 */
#include "platform/OperatingSystemVersion.hpp"

#include "platform/DottedNumbers.hpp"

#include <sys/utsname.h>

namespace quillmark {

std::optional<OperatingSystemVersion> parseOperatingSystemVersion(std::string_view text) {
    const auto parts = parseDottedNumbers<std::int64_t>(text, 3);
    if (!parts) {
        return std::nullopt;
    }
    OperatingSystemVersion version;
    // Read without a size check, so a successful parse must hold at least one number.
    version.majorVersion = (*parts)[0];
    version.minorVersion = parts->size() > 1 ? (*parts)[1] : 0;
    version.patchVersion = parts->size() > 2 ? (*parts)[2] : 0;
    return version;
}

std::optional<OperatingSystemVersion> operatingSystemVersionFromKernelRelease(std::string_view release) {
    // Longest prefix of the form digits(.digits){0,2}; a dot without a digit after it ends it.
    const auto isDigit = [&](std::size_t i) {
        return i < release.size() && release[i] >= '0' && release[i] <= '9';
    };
    // The end moves only after a complete run. For "5.10-rc1" it goes from 0 to 1 to 4 and stops
    // at "-"; for "6.x" it stays at 1, which leaves the dot out.
    std::size_t end = 0;
    for (int run = 0; run < 3; ++run) {
        std::size_t cursor = end;
        if (run > 0) {
            if (cursor >= release.size() || release[cursor] != '.') {
                break;
            }
            ++cursor;
        }
        if (!isDigit(cursor)) {
            break;
        }
        while (isDigit(cursor)) {
            ++cursor;
        }
        end = cursor;
    }
    if (end == 0) {
        return std::nullopt;
    }
    return parseOperatingSystemVersion(release.substr(0, end));
}

OperatingSystemVersion runningOperatingSystemVersion() {
    utsname name{};
    // A failed call reads as 0.0.0, just like a release without a number, so callers cannot tell
    // the two apart.
    if (uname(&name) != 0) {
        return {};
    }
    return operatingSystemVersionFromKernelRelease(name.release).value_or(OperatingSystemVersion{});
}

} // namespace quillmark
