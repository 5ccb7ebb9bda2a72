// Feeds arbitrary JSON to the decoders of rules, redaction policies and folder bookmarks. A decoder
// may only fail with a DecodingError; whatever it accepts must encode and decode to the same value,
// and evaluating it must not fail.
#include "intake/NotificationRule.hpp"
#include "intake/RedactionPolicy.hpp"
#include "intake/RuleEngine.hpp"
#include "intake/ScopedFolderBookmark.hpp"
#include "platform/DecodingError.hpp"
#include "platform/JsonFields.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using quillmark::DecodingError;
using json = nlohmann::json;

// The last text holds an accented letter both as one code point and as a letter with a combining
// mark, so evaluation meets both forms.
const quillmark::NotificationPayload payload{"Mail", "Code 123456", "INVOICE", "caf\xC3\xA9 e\xCC\x81"};

// Only the first decode may be refused. An exception from encoding, from the second decode or from
// the use callback leaves the function uncaught and ends the run, even if it is a DecodingError.
template <class T> void roundTrip(const json& value, void (*use)(const T&) = nullptr) {
    T decoded;
    try {
        decoded = quillmark::json::decode<T>(value);
    } catch (const DecodingError&) {
        return;
    }
    const json encoded = decoded;
    // Compares values rather than JSON, so input that is spelled differently from the encoder's
    // output is still accepted.
    if (!(quillmark::json::decode<T>(encoded) == decoded)) {
        std::abort();
    }
    if (use != nullptr) {
        use(decoded);
    }
}

void applyPolicy(const quillmark::RedactionPolicy& policy) { (void)policy.apply(payload); }

void evaluateRules(const std::vector<quillmark::NotificationRule>& rules) {
    const quillmark::RuleEngine engine{rules, quillmark::RedactionPolicy::titleOnly()};
    (void)engine.evaluate("com.apple.mail", payload);
}

// Wraps the rule in a list of one, so it takes the same path through the engine as a decoded list.
void evaluateRule(const quillmark::NotificationRule& rule) { evaluateRules({rule}); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // With exceptions turned off, malformed text gives a discarded value, and the input is dropped
    // before any decoder runs.
    const json value = json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) {
        return 0;
    }
    // Each decoder gets the same value whatever the others made of it, since a refusal only
    // returns from its own round trip.
    roundTrip<quillmark::ContentTreatment>(value);
    roundTrip<quillmark::RedactionSubstitution>(value);
    roundTrip<quillmark::RedactionPolicy>(value, applyPolicy);
    roundTrip<quillmark::RuleCondition>(value);
    roundTrip<quillmark::RuleAction>(value);
    roundTrip<quillmark::NotificationRule>(value, evaluateRule);
    roundTrip<std::vector<quillmark::NotificationRule>>(value, evaluateRules);
    roundTrip<quillmark::ScopedFolderBookmark>(value);
    return 0;
}
