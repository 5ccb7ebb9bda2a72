/*
 * Lists the folder access states a diagnostics report can show and declares their conversion to
 * and from report text, backed by one table in DiagnosticCategories.cpp.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quillmark {

// The state of the read-only folder access, as the diagnostics report names it.
enum class DiagnosticPermissionCategory { authorizedReadOnly, notAuthorized, stale, denied, unavailable, unknown };

// Kept by hand in enumeration order, so a new enumerator must be added here and the size raised.
inline constexpr std::array<DiagnosticPermissionCategory, 6> allDiagnosticPermissionCategories{
    DiagnosticPermissionCategory::authorizedReadOnly, DiagnosticPermissionCategory::notAuthorized,
    DiagnosticPermissionCategory::stale,              DiagnosticPermissionCategory::denied,
    DiagnosticPermissionCategory::unavailable,        DiagnosticPermissionCategory::unknown};

std::string_view rawValue(DiagnosticPermissionCategory category);
std::optional<DiagnosticPermissionCategory> diagnosticPermissionCategoryFromRawValue(std::string_view rawValue);

} // namespace quillmark
