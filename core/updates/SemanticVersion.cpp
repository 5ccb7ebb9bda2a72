/*
 * Turns version text into a SemanticVersion and ranks two of them. Parsing cuts build metadata off
 * at the first plus sign, then the pre-release at the first hyphen, and requires exactly three
 * numbers in what remains. A part that fails its check makes the whole parse return nothing, so a
 * caller never sees a half-filled version.
 */
#include "updates/SemanticVersion.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quillmark {

namespace {

constexpr std::size_t maximumVersionBytes = 128;

bool isASCIIDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isIdentifierCharacter(char c) {
    return isASCIIDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for empty text as well, so callers rule out emptiness first.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isASCIIDigit);
}

// Every part between the separators, empty ones included.
std::vector<std::string_view> splitAll(std::string_view text, char separator) {
    // The views point into the caller's characters and must not outlive them. Empty text gives one
    // empty part, which is how "1.0.0-" comes to fail the identifier check.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, found - start));
        start = found + 1;
    }
}

// from_chars reports overflow as an error: 18446744073709551615 is accepted, 18446744073709551616
// is not. The end check refuses text with anything left after the digits.
std::optional<std::uint64_t> parseUnsigned(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// Major, minor, patch and numeric identifiers: ASCII digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parseNumericComponent(std::string_view text) {
    if (text.empty() || !allDigits(text) || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    return parseUnsigned(text);
}

bool isValidIdentifier(std::string_view identifier) {
    return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), isIdentifierCharacter);
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    if (text.empty() || text.size() > maximumVersionBytes) {
        return std::nullopt;
    }
    std::string_view withoutMetadata = text;
    // Metadata has to go first because it may contain hyphens: in "1.0.0+a-b" the hyphen must not
    // start a pre-release. A second plus sign fails the identifier check.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        withoutMetadata = text.substr(0, plus);
        // Leading zeros pass here, unlike in a pre-release: "1.0.0+001" parses, "1.0.0-001" does
        // not.
        for (const std::string_view identifier : splitAll(text.substr(plus + 1), '.')) {
            if (!isValidIdentifier(identifier)) {
                return std::nullopt;
            }
        }
    }
    std::string_view core = withoutMetadata;
    std::optional<std::string_view> prereleaseText;
    if (const std::size_t hyphen = withoutMetadata.find('-'); hyphen != std::string_view::npos) {
        core = withoutMetadata.substr(0, hyphen);
        prereleaseText = withoutMetadata.substr(hyphen + 1);
    }
    const auto coreParts = splitAll(core, '.');
    if (coreParts.size() != 3) {
        return std::nullopt;
    }
    SemanticVersion version;
    std::uint64_t* const targets[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto value = parseNumericComponent(coreParts[i]);
        if (!value) {
            return std::nullopt;
        }
        *targets[i] = *value;
    }
    if (prereleaseText) {
        for (const std::string_view identifier : splitAll(*prereleaseText, '.')) {
            if (!isValidIdentifier(identifier)) {
                return std::nullopt;
            }
            // An all-digit identifier that fails as a number rejects the version; it is not kept
            // as text.
            if (allDigits(identifier)) {
                const auto value = parseNumericComponent(identifier);
                if (!value) {
                    return std::nullopt;
                }
                version.prerelease.emplace_back(*value);
            } else {
                version.prerelease.emplace_back(std::string(identifier));
            }
        }
    }
    return version;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
    if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        order != 0) {
        return order;
    }
    // Needs its own case: the size comparison at the end would put 1.0.0, with no identifiers,
    // below 1.0.0-alpha.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        // A release outranks every pre-release of the same core.
        return b.prerelease.size() == a.prerelease.size() ? std::strong_ordering::equal
               : a.prerelease.empty()                     ? std::strong_ordering::greater
                                                          : std::strong_ordering::less;
    }
    // 1.0.0-alpha.2 against 1.0.0-alpha.10 is settled at the second identifier, 2 below 10.
    // 1.0.0-alpha against 1.0.0-alpha.1 ties on the shared part and falls to the sizes, 1 below 2.
    const std::size_t shared = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < shared; ++i) {
        // variant ordering puts the numeric alternative first, then compares within one alternative.
        if (const auto order = a.prerelease[i] <=> b.prerelease[i]; order != 0) {
            return order;
        }
    }
    return a.prerelease.size() <=> b.prerelease.size();
}

} // namespace quillmark
