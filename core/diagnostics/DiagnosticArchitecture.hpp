#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quillmark {

// The processor architecture of the running build, as the diagnostics report names it.
enum class DiagnosticArchitecture { arm64, x86_64, unknown };

inline constexpr std::array<DiagnosticArchitecture, 3> allDiagnosticArchitectures{
    DiagnosticArchitecture::arm64, DiagnosticArchitecture::x86_64, DiagnosticArchitecture::unknown};

std::string_view rawValue(DiagnosticArchitecture architecture);
std::optional<DiagnosticArchitecture> diagnosticArchitectureFromRawValue(std::string_view rawValue);

// "arm64" and "arm64e" are arm64, "x86_64" is x86_64 (exact case); any other name, or none, is
// unknown.
DiagnosticArchitecture diagnosticArchitecture(std::optional<std::string_view> architectureName);

// The architecture this build was compiled for; nothing on any other than the two we ship.
inline constexpr std::optional<std::string_view> compiledArchitectureName() {
#if defined(__aarch64__)
    return "arm64";
#elif defined(__x86_64__)
    return "x86_64";
#else
    return std::nullopt;
#endif
}

} // namespace quillmark
