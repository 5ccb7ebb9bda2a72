/*
 * Reads dotted build numbers and orders them numerically, component by component from the left.
 */
#include "updates/BuildNumber.hpp"

#include "platform/DottedNumbers.hpp"

#include <algorithm>

namespace quillmark {

std::optional<BuildNumber> parseBuildNumber(std::string_view text) {
    return parseDottedNumbers<std::uint64_t>(text, 3);
}

bool isBuildNumber(const BuildNumber& first, const BuildNumber& precedes) {
    const std::size_t length = std::max(first.size(), precedes.size());
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t a = i < first.size() ? first[i] : 0;
        const std::uint64_t b = i < precedes.size() ? precedes[i] : 0;
        // The first difference decides: for 1.9 and 1.10 the leading 1s tie, then 9 < 10 gives
        // true.
        if (a != b) {
            return a < b;
        }
    }
    return false;
}

} // namespace quillmark
