/*
 * Reduces raw installation facts to values fit for a report. Versions and the build number are
 * parsed to integers and printed anew, so the stored text holds digits and dots, never the
 * caller's own characters. The constructor runs these normalisations once, and input that fails
 * one becomes an absent value instead of an error.
 */
#include "diagnostics/PrivacySafeDiagnosticReport.hpp"

#include "platform/DottedNumbers.hpp"

#include <algorithm>
#include <charconv>

namespace quillmark {

namespace {

// Leading zeros count towards both limits, because the length is tested before parsing.
constexpr std::size_t maximumVersionBytes = 32;
constexpr std::size_t maximumBuildBytes = 20;

} // namespace

// The app version may have one to four components. Text arguments are turned into new strings or
// an enumerator, so the report keeps no view of the caller's memory.
PrivacySafeDiagnosticReport::PrivacySafeDiagnosticReport(
    std::optional<std::string_view> appVersion, std::optional<std::string_view> appBuild,
    OperatingSystemVersion operatingSystemVersion, std::optional<std::string_view> architectureName,
    DiagnosticEngineCategory engine, DiagnosticPermissionCategory permission, DiagnosticOnboardingCategory onboarding,
    std::uint64_t pendingDeliveryCount, std::uint64_t forwardedThisSessionCount,
    std::optional<std::uint64_t> publicPublishCountLast24Hours, Date generatedAt,
    std::optional<Date> lastDatabaseCheckAt, std::optional<Date> lastDeliveryAt)
    : m_appVersion(normalizedVersion(appVersion, 1, 4)), m_appBuild(normalizedBuild(appBuild)),
      m_operatingSystemVersion(operatingSystemVersionText(operatingSystemVersion)),
      m_architecture(diagnosticArchitecture(architectureName)), m_engine(engine), m_permission(permission),
      m_onboarding(onboarding), m_pendingDeliveryCount(pendingDeliveryCount),
      m_forwardedThisSessionCount(forwardedThisSessionCount),
      m_publicPublishCountLast24Hours(publicPublishCountLast24Hours), m_generatedAt(generatedAt),
      m_lastDatabaseCheckAt(lastDatabaseCheckAt), m_lastDeliveryAt(lastDeliveryAt) {}

std::optional<std::string> PrivacySafeDiagnosticReport::normalizedVersion(std::optional<std::string_view> text,
                                                                          std::size_t minimumComponents,
                                                                          std::size_t maximumComponents) {
    // Four components of ten digits and three dots would take 43 bytes, so the length can refuse a
    // version whose numbers would each fit.
    if (!text || text->empty() || text->size() > maximumVersionBytes) {
        return std::nullopt;
    }
    const auto components = parseDottedNumbers<std::uint32_t>(*text, maximumComponents);
    if (!components || components->size() < minimumComponents) {
        return std::nullopt;
    }
    std::string result;
    for (const std::uint32_t component : *components) {
        // Works as a test for the first component because even a zero adds a digit: "0.01" becomes
        // "0.1".
        if (!result.empty()) {
            result += '.';
        }
        result += std::to_string(component);
    }
    return result;
}

std::optional<std::string> PrivacySafeDiagnosticReport::normalizedBuild(std::optional<std::string_view> text) {
    // The digit test also refuses signs and spaces, and the empty test is needed because all_of
    // accepts an empty range.
    if (!text || text->empty() || text->size() > maximumBuildBytes ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Twenty digits can still be too large: 18446744073709551615 fits, while 99999999999999999999
    // is reported as out of range.
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    // Printing the number drops leading zeros: "0042" becomes "42".
    return std::to_string(value);
}

std::optional<std::string>
PrivacySafeDiagnosticReport::operatingSystemVersionText(const OperatingSystemVersion& version) {
    // One negative part discards the whole version, so no partial one is shown.
    if (version.majorVersion < 0 || version.minorVersion < 0 || version.patchVersion < 0) {
        return std::nullopt;
    }
    return std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) + "." +
           std::to_string(version.patchVersion);
}

} // namespace quillmark
