#pragma once

#include "platform/Hashing.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace quillmark {

// What redaction does with one text field: keep it, empty it, or put a fixed text in its place.
struct ContentTreatment {
    enum class Kind { keep, remove, replace };

    Kind kind = Kind::keep;
    // The text that takes the field's place; only `replace` carries one.
    std::string with;

    static ContentTreatment keep() { return {Kind::keep, {}}; }
    static ContentTreatment remove() { return {Kind::remove, {}}; }
    static ContentTreatment replace(std::string text) { return {Kind::replace, std::move(text)}; }

    // The treated field.
    std::string applied(const std::string& text) const;

    friend bool operator==(const ContentTreatment& a, const ContentTreatment& b) {
        return a.kind == b.kind && (a.kind != Kind::replace || a.with == b.with);
    }
};

// JSON form: an object with exactly one of the keys "keep", "remove" and "replace", whose value is
// an object ({"replace": {"with": text}}).
void to_json(nlohmann::json& object, const ContentTreatment& treatment);
void from_json(const nlohmann::json& object, ContentTreatment& treatment);

} // namespace quillmark

template <> struct std::hash<quillmark::ContentTreatment> {
    std::size_t operator()(const quillmark::ContentTreatment& treatment) const noexcept {
        using Kind = quillmark::ContentTreatment::Kind;
        return quillmark::hashFields(static_cast<int>(treatment.kind),
                                     treatment.kind == Kind::replace ? treatment.with : std::string());
    }
};
