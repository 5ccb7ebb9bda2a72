#pragma once

#include "diagnostics/PrivacySafeDiagnosticReport.hpp"

#include <string>

namespace quillmark {

// Writes a report as the plain text support tooling reads: a versioned header line and thirteen
// "key: value" lines joined by line feeds, without a final one.
class PrivacySafeDiagnosticRenderer {
public:
    PrivacySafeDiagnosticRenderer() = delete;

    static constexpr int formatVersion = 1;

    static std::string render(const PrivacySafeDiagnosticReport& report);
};

} // namespace quillmark
