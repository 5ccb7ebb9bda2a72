#pragma once

#include "platform/Hashing.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace quillmark {

// One regular-expression rewrite of the redacted texts. The pattern is ICU syntax; in the
// replacement "$n" stands for capture group n (0 for the whole match) and a backslash takes the
// next character literally.
struct RedactionSubstitution {
    std::string pattern;
    std::string replacement;
    bool caseSensitive = false;

    friend bool operator==(const RedactionSubstitution&, const RedactionSubstitution&) = default;
};

// JSON form: {"pattern": text, "replacement": text, "caseSensitive": boolean}.
void to_json(nlohmann::json& object, const RedactionSubstitution& substitution);
void from_json(const nlohmann::json& object, RedactionSubstitution& substitution);

} // namespace quillmark

template <> struct std::hash<quillmark::RedactionSubstitution> {
    std::size_t operator()(const quillmark::RedactionSubstitution& substitution) const noexcept {
        return quillmark::hashFields(substitution.pattern, substitution.replacement, substitution.caseSensitive);
    }
};
