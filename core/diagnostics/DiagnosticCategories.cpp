// The raw values of the four report enumerations.
#include "diagnostics/DiagnosticArchitecture.hpp"
#include "diagnostics/DiagnosticEngineCategory.hpp"
#include "diagnostics/DiagnosticOnboardingCategory.hpp"
#include "diagnostics/DiagnosticPermissionCategory.hpp"
#include "platform/JsonCases.hpp"

namespace quillmark {

namespace {

// Both directions read this one table, so editing a row changes what is written and what is
// recognised together. The diagnostics report prints these strings, so a changed one changes its
// text.
constexpr json::RawValues<DiagnosticArchitecture, 3> architectures{{
    {DiagnosticArchitecture::arm64, "arm64"},
    {DiagnosticArchitecture::x86_64, "x86_64"},
    {DiagnosticArchitecture::unknown, "unknown"},
}};

// The text is not always the enumerator's name: needsPermission is written "needs_permission". A
// new enumerator needs a row here and an entry in allDiagnosticEngineCategories, with both sizes
// raised.
constexpr json::RawValues<DiagnosticEngineCategory, 7> engineCategories{{
    {DiagnosticEngineCategory::stopped, "stopped"},
    {DiagnosticEngineCategory::starting, "starting"},
    {DiagnosticEngineCategory::forwarding, "forwarding"},
    {DiagnosticEngineCategory::paused, "paused"},
    {DiagnosticEngineCategory::needsPermission, "needs_permission"},
    {DiagnosticEngineCategory::error, "error"},
    {DiagnosticEngineCategory::unknown, "unknown"},
}};

// Multi-word cases use underscores, as in "authorized_read_only". The rows follow the order of the
// enumeration.
constexpr json::RawValues<DiagnosticPermissionCategory, 6> permissionCategories{{
    {DiagnosticPermissionCategory::authorizedReadOnly, "authorized_read_only"},
    {DiagnosticPermissionCategory::notAuthorized, "not_authorized"},
    {DiagnosticPermissionCategory::stale, "stale"},
    {DiagnosticPermissionCategory::denied, "denied"},
    {DiagnosticPermissionCategory::unavailable, "unavailable"},
    {DiagnosticPermissionCategory::unknown, "unknown"},
}};

// "unknown" is a row of its own here, as in the other three tables, so that state has a text like
// any other.
constexpr json::RawValues<DiagnosticOnboardingCategory, 4> onboardingCategories{{
    {DiagnosticOnboardingCategory::notStarted, "not_started"},
    {DiagnosticOnboardingCategory::inProgress, "in_progress"},
    {DiagnosticOnboardingCategory::complete, "complete"},
    {DiagnosticOnboardingCategory::unknown, "unknown"},
}};

} // namespace

std::string_view rawValue(DiagnosticArchitecture value) { return json::rawValueOf(architectures, value); }

// Looks up the report's own spelling, unlike diagnosticArchitecture below, which maps a platform's
// name for the processor: "arm64e" is accepted there but has no row in the table.
std::optional<DiagnosticArchitecture> diagnosticArchitectureFromRawValue(std::string_view text) {
    return json::caseOf(architectures, text);
}

DiagnosticArchitecture diagnosticArchitecture(std::optional<std::string_view> architectureName) {
    // An empty optional compares unequal to any string, so a missing name needs no separate test
    // and falls through to unknown.
    if (architectureName == "arm64" || architectureName == "arm64e") {
        return DiagnosticArchitecture::arm64;
    }
    if (architectureName == "x86_64") {
        return DiagnosticArchitecture::x86_64;
    }
    return DiagnosticArchitecture::unknown;
}

std::string_view rawValue(DiagnosticEngineCategory value) { return json::rawValueOf(engineCategories, value); }

// The result is optional, so text that names no case can be told apart from the text "unknown",
// which names one.
std::optional<DiagnosticEngineCategory> diagnosticEngineCategoryFromRawValue(std::string_view text) {
    return json::caseOf(engineCategories, text);
}

std::string_view rawValue(DiagnosticPermissionCategory value) {
    return json::rawValueOf(permissionCategories, value);
}

std::optional<DiagnosticPermissionCategory> diagnosticPermissionCategoryFromRawValue(std::string_view text) {
    return json::caseOf(permissionCategories, text);
}

std::string_view rawValue(DiagnosticOnboardingCategory value) {
    return json::rawValueOf(onboardingCategories, value);
}

std::optional<DiagnosticOnboardingCategory> diagnosticOnboardingCategoryFromRawValue(std::string_view text) {
    return json::caseOf(onboardingCategories, text);
}

} // namespace quillmark
