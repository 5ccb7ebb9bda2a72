/*
 * Produces the redacted copy of a payload, and supplies the preset policies and the JSON form.
 * Each text first gets its own treatment; the results then pass through the substitutions, which
 * rewrite them in place. The payload handed in stays unchanged.
 */
#include "intake/RedactionPolicy.hpp"

#include "platform/JsonFields.hpp"
#include "text/Localization.hpp"
#include "text/RegularExpression.hpp"

namespace quillmark {

namespace {

void substitute(std::string& field, const RedactionSubstitution& substitution) {
    // Compiled for every field on purpose: policies are short and the presets carry none.
    const auto expression = RegularExpression::compile(substitution.pattern, substitution.caseSensitive);
    if (!expression) {
        return;
    }
    // A field that cannot be searched to its end (ICU's limits) may still hold what the
    // substitution is there to hide, so none of it is kept.
    auto replaced = expression->replacingMatches(field, substitution.replacement);
    field = replaced ? std::move(*replaced) : std::string();
}

} // namespace

NotificationPayload RedactionPolicy::apply(const NotificationPayload& payload) const {
    NotificationPayload result{payload.source, title.applied(payload.title), subtitle.applied(payload.subtitle),
                               body.applied(payload.body)};
    // Order matters, since each substitution sees what the earlier ones wrote: with "a" to "b" and
    // then "b" to "c", the title "a" ends as "c"; the other way round it ends as "b".
    for (const RedactionSubstitution& substitution : substitutions) {
        // Pointers let substitute() change the result itself; the source is not in this list and
        // so keeps its text.
        for (std::string* field : {&result.title, &result.subtitle, &result.body}) {
            substitute(*field, substitution);
        }
    }
    return result;
}

const RedactionPolicy& RedactionPolicy::full() {
    // A local static is initialised once, even when threads race for the first call, and the
    // returned reference stays valid until the program exits.
    static const RedactionPolicy policy{ContentTreatment::keep(), ContentTreatment::keep(),
                                        ContentTreatment::keep(), {}};
    return policy;
}

const RedactionPolicy& RedactionPolicy::titleOnly() {
    static const RedactionPolicy policy{ContentTreatment::keep(), ContentTreatment::remove(),
                                        ContentTreatment::remove(), {}};
    return policy;
}

const RedactionPolicy& RedactionPolicy::generic() {
    // The language must be settled before the first call, because a later change does not rebuild
    // this title.
    static const RedactionPolicy policy{ContentTreatment::replace(localizedCore("New notification")),
                                        ContentTreatment::remove(), ContentTreatment::remove(), {}};
    return policy;
}

void to_json(nlohmann::json& object, const RedactionPolicy& policy) {
    object = nlohmann::json{{"title", policy.title},
                            {"subtitle", policy.subtitle},
                            {"body", policy.body},
                            {"substitutions", policy.substitutions}};
}

void from_json(const nlohmann::json& object, RedactionPolicy& policy) {
    // Nothing is assigned until all four values have been read, so an exception midway leaves the
    // policy as it was.
    policy = RedactionPolicy{json::field<ContentTreatment>(object, "title"),
                             json::field<ContentTreatment>(object, "subtitle"),
                             json::field<ContentTreatment>(object, "body"),
                             json::field<std::vector<RedactionSubstitution>>(object, "substitutions")};
}

} // namespace quillmark
