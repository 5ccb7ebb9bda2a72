#include "intake/ContentTreatment.hpp"

#include "platform/JsonCases.hpp"

namespace quillmark {

std::string ContentTreatment::applied(const std::string& text) const {
    switch (kind) {
    case Kind::keep:
        return text;
    case Kind::remove:
        return {};
    case Kind::replace:
        return with;
    }
    return text;
}

void to_json(nlohmann::json& object, const ContentTreatment& treatment) {
    const nlohmann::json empty = nlohmann::json::object();
    switch (treatment.kind) {
    case ContentTreatment::Kind::keep:
        object = nlohmann::json{{"keep", empty}};
        return;
    case ContentTreatment::Kind::remove:
        object = nlohmann::json{{"remove", empty}};
        return;
    case ContentTreatment::Kind::replace:
        object = nlohmann::json{{"replace", {{"with", treatment.with}}}};
        return;
    }
}

void from_json(const nlohmann::json& object, ContentTreatment& treatment) {
    const auto [key, value] = json::singleCase(object, {"keep", "remove", "replace"});
    if (key == "keep") {
        treatment = ContentTreatment::keep();
    } else if (key == "remove") {
        treatment = ContentTreatment::remove();
    } else {
        treatment = ContentTreatment::replace(json::field<std::string>(value, "with"));
    }
}

} // namespace quillmark
