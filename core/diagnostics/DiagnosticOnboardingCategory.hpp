#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quillmark {

// How far setup has come, as the diagnostics report names it.
enum class DiagnosticOnboardingCategory { notStarted, inProgress, complete, unknown };

inline constexpr std::array<DiagnosticOnboardingCategory, 4> allDiagnosticOnboardingCategories{
    DiagnosticOnboardingCategory::notStarted, DiagnosticOnboardingCategory::inProgress,
    DiagnosticOnboardingCategory::complete, DiagnosticOnboardingCategory::unknown};

std::string_view rawValue(DiagnosticOnboardingCategory category);
std::optional<DiagnosticOnboardingCategory> diagnosticOnboardingCategoryFromRawValue(std::string_view rawValue);

} // namespace quillmark
