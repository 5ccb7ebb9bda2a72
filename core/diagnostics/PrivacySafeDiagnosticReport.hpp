#pragma once

#include "diagnostics/DiagnosticArchitecture.hpp"
#include "diagnostics/DiagnosticEngineCategory.hpp"
#include "diagnostics/DiagnosticOnboardingCategory.hpp"
#include "diagnostics/DiagnosticPermissionCategory.hpp"
#include "platform/Dates.hpp"
#include "platform/OperatingSystemVersion.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

// What a support request may learn about this installation, and nothing else: versions,
// architecture, three categories, three counters and three dates. No field can carry notification
// content, app identifiers, paths, the server, the topic or credentials. Read-only once built.
class PrivacySafeDiagnosticReport {
public:
    // Never fails: the raw version, build and architecture name pass through the normalisations
    // below, and what does not pass is absent (or the architecture unknown).
    PrivacySafeDiagnosticReport(std::optional<std::string_view> appVersion, std::optional<std::string_view> appBuild,
                                OperatingSystemVersion operatingSystemVersion,
                                std::optional<std::string_view> architectureName, DiagnosticEngineCategory engine,
                                DiagnosticPermissionCategory permission, DiagnosticOnboardingCategory onboarding,
                                std::uint64_t pendingDeliveryCount, std::uint64_t forwardedThisSessionCount,
                                std::optional<std::uint64_t> publicPublishCountLast24Hours, Date generatedAt,
                                std::optional<Date> lastDatabaseCheckAt, std::optional<Date> lastDeliveryAt);

    const std::optional<std::string>& appVersion() const { return m_appVersion; }
    const std::optional<std::string>& appBuild() const { return m_appBuild; }
    const std::optional<std::string>& operatingSystemVersion() const { return m_operatingSystemVersion; }
    DiagnosticArchitecture architecture() const { return m_architecture; }
    DiagnosticEngineCategory engine() const { return m_engine; }
    DiagnosticPermissionCategory permission() const { return m_permission; }
    DiagnosticOnboardingCategory onboarding() const { return m_onboarding; }
    std::uint64_t pendingDeliveryCount() const { return m_pendingDeliveryCount; }
    std::uint64_t forwardedThisSessionCount() const { return m_forwardedThisSessionCount; }
    std::optional<std::uint64_t> publicPublishCountLast24Hours() const { return m_publicPublishCountLast24Hours; }
    Date generatedAt() const { return m_generatedAt; }
    std::optional<Date> lastDatabaseCheckAt() const { return m_lastDatabaseCheckAt; }
    std::optional<Date> lastDeliveryAt() const { return m_lastDeliveryAt; }

    // Dot-separated runs of ASCII digits, between the two counts of components, each fitting an
    // unsigned 32-bit integer, at most 32 bytes in all; rewritten without leading zeros.
    static std::optional<std::string> normalizedVersion(std::optional<std::string_view> text,
                                                        std::size_t minimumComponents,
                                                        std::size_t maximumComponents);
    // ASCII digits only, at most 20, fitting an unsigned 64-bit integer; without leading zeros.
    static std::optional<std::string> normalizedBuild(std::optional<std::string_view> text);
    // Always three parts ("15.1.0"); nothing when any part is negative.
    static std::optional<std::string> operatingSystemVersionText(const OperatingSystemVersion& version);

    friend bool operator==(const PrivacySafeDiagnosticReport&, const PrivacySafeDiagnosticReport&) = default;

private:
    std::optional<std::string> m_appVersion;
    std::optional<std::string> m_appBuild;
    std::optional<std::string> m_operatingSystemVersion;
    DiagnosticArchitecture m_architecture;
    DiagnosticEngineCategory m_engine;
    DiagnosticPermissionCategory m_permission;
    DiagnosticOnboardingCategory m_onboarding;
    std::uint64_t m_pendingDeliveryCount;
    std::uint64_t m_forwardedThisSessionCount;
    std::optional<std::uint64_t> m_publicPublishCountLast24Hours;
    Date m_generatedAt;
    std::optional<Date> m_lastDatabaseCheckAt;
    std::optional<Date> m_lastDeliveryAt;
};

} // namespace quillmark
