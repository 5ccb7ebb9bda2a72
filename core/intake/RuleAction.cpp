/*
 * Stores an action as an object whose single key names the kind, and picks the kind by that key
 * when reading.
 */
#include "intake/RuleAction.hpp"

#include "platform/JsonCases.hpp"

namespace quillmark {

void to_json(nlohmann::json& object, const RuleAction& action) {
    switch (action.kind) {
    case RuleAction::Kind::forward:
        object = nlohmann::json{{"forward", {{"redaction", action.redaction}}}};
        return;
    case RuleAction::Kind::drop:
        // A redaction left in a drop action is not written; equality and the hash ignore it too.
        object = nlohmann::json{{"drop", nlohmann::json::object()}};
        return;
    }
}

void from_json(const nlohmann::json& object, RuleAction& action) {
    const auto [key, value] = json::singleCase(object, {"forward", "drop"});
    if (key == "forward") {
        action = RuleAction::forward(json::field<RedactionPolicy>(value, "redaction"));
    } else {
        // Any key but "forward" ends here, so a third kind needs its own branch.
        action = RuleAction::drop();
    }
}

} // namespace quillmark
