#pragma once

#include "intake/ContentTreatment.hpp"
#include "intake/NotificationPayload.hpp"
#include "intake/RedactionSubstitution.hpp"

#include <boost/container_hash/hash.hpp>
#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace quillmark {

// What of a notification's title, subtitle and body may leave the computer. The treatments run
// first, then the substitutions in list order over title, subtitle and body; the source is never
// redacted.
struct RedactionPolicy {
    ContentTreatment title;
    ContentTreatment subtitle;
    ContentTreatment body;
    std::vector<RedactionSubstitution> substitutions;

    // Never fails: a substitution whose pattern does not compile leaves the field as it was and the
    // next one goes on; a "$" in the template that names no group stands for itself. A field whose
    // matching fails (ICU's time or stack limit) becomes empty.
    NotificationPayload apply(const NotificationPayload& payload) const;

    // The presets of the privacy modes, built once on first use. The generic title is looked up
    // in the language in force at that moment.
    static const RedactionPolicy& full();
    static const RedactionPolicy& titleOnly();
    static const RedactionPolicy& generic();

    friend bool operator==(const RedactionPolicy&, const RedactionPolicy&) = default;
};

// JSON form: {"title", "subtitle", "body": treatment, "substitutions": [substitution, …]}.
void to_json(nlohmann::json& object, const RedactionPolicy& policy);
void from_json(const nlohmann::json& object, RedactionPolicy& policy);

} // namespace quillmark

template <> struct std::hash<quillmark::RedactionPolicy> {
    std::size_t operator()(const quillmark::RedactionPolicy& policy) const noexcept {
        std::size_t seed = quillmark::hashFields(policy.title, policy.subtitle, policy.body);
        for (const auto& substitution : policy.substitutions) {
            boost::hash_combine(seed, std::hash<quillmark::RedactionSubstitution>{}(substitution));
        }
        return seed;
    }
};
