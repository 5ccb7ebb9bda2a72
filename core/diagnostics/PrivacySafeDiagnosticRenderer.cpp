/*
 * Turns a finished report into text in two steps: every value is first converted to a string
 * beside its key, then the pairs are joined below the header. Absent optional values become a
 * fixed placeholder, so the set of lines and their order stay the same for every report.
 */
#include "diagnostics/PrivacySafeDiagnosticRenderer.hpp"

#include <string_view>

namespace quillmark {

namespace {

// Stands for an absent value. The categories do not use it: their missing state prints as
// "unknown".
constexpr std::string_view notAvailable = "not_available";

std::string textOr(const std::optional<std::string>& value) {
    return value ? *value : std::string(notAvailable);
}

std::string dateOr(const std::optional<Date>& value) {
    return value ? internetDateTimeText(*value) : std::string(notAvailable);
}

} // namespace

std::string PrivacySafeDiagnosticRenderer::render(const PrivacySafeDiagnosticReport& report) {
    // The order of this array is the order of the lines in the output.
    const std::pair<std::string_view, std::string> lines[] = {
        {"app_version", textOr(report.appVersion())},
        {"app_build", textOr(report.appBuild())},
        // The key keeps its historical name: support tooling reads it.
        {"macos_version", textOr(report.operatingSystemVersion())},
        {"architecture", std::string(rawValue(report.architecture()))},
        {"engine", std::string(rawValue(report.engine()))},
        {"permission", std::string(rawValue(report.permission()))},
        {"onboarding", std::string(rawValue(report.onboarding()))},
        {"pending_deliveries", std::to_string(report.pendingDeliveryCount())},
        {"forwarded_this_session", std::to_string(report.forwardedThisSessionCount())},
        {"public_publishes_last_24_hours",
         report.publicPublishCountLast24Hours() ? std::to_string(*report.publicPublishCountLast24Hours())
                                                : std::string(notAvailable)},
        {"generated_at", internetDateTimeText(report.generatedAt())},
        {"last_database_check_at", dateOr(report.lastDatabaseCheckAt())},
        {"last_delivery_at", dateOr(report.lastDeliveryAt())},
    };
    // The version is part of the header word itself, giving a first line that ends in "_V1".
    std::string text = "QUILLMARK_PRIVACY_SAFE_DIAGNOSTICS_V" + std::to_string(formatVersion);
    for (const auto& [key, value] : lines) {
        // The break goes before each line, which separates the first one from the header and
        // leaves none at the end.
        text += '\n';
        text += key;
        text += ": ";
        text += value;
    }
    return text;
}

} // namespace quillmark
