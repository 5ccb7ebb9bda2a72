/*
 * Lists the engine states a diagnostics report can show and declares their conversion to and from
 * report text, which DiagnosticCategories.cpp implements with one table.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quillmark {

// What the forwarding engine is doing, as the diagnostics report names it.
enum class DiagnosticEngineCategory { stopped, starting, forwarding, paused, needsPermission, error, unknown };

// Written by hand in enumeration order; a new enumerator does not appear here by itself.
inline constexpr std::array<DiagnosticEngineCategory, 7> allDiagnosticEngineCategories{
    DiagnosticEngineCategory::stopped,         DiagnosticEngineCategory::starting,
    DiagnosticEngineCategory::forwarding,      DiagnosticEngineCategory::paused,
    DiagnosticEngineCategory::needsPermission, DiagnosticEngineCategory::error,
    DiagnosticEngineCategory::unknown};

std::string_view rawValue(DiagnosticEngineCategory category);
std::optional<DiagnosticEngineCategory> diagnosticEngineCategoryFromRawValue(std::string_view rawValue);

} // namespace quillmark
