/*
 * Gives the application's value types readable text in GoogleTest failure messages. GoogleTest
 * finds PrintTo overloads by argument-dependent lookup, so they have to stay in the namespace of
 * the types they print. Most of them chain calls on a temporary Fields, which hands each value to
 * GoogleTest's universal printer; a nested value whose type has an overload here is thus printed
 * by it.
 */
#include "support/ValuePrinters.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quillmark {

namespace {

// Prints "name: value" pairs between braces, each value by GoogleTest's printer.
class Fields {
public:
    explicit Fields(std::ostream* stream) : m_stream(stream) { *m_stream << "{"; }
    // In the overloads below, Fields is a temporary that lives to the end of the statement, so the
    // brace closes after the last field.
    ~Fields() { *m_stream << "}"; }
    // A copy would write a second closing brace when destroyed.
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    // Returns itself so that calls chain, and the fields print in the order of the calls.
    template <class T> Fields& operator()(const char* name, const T& value) {
        *m_stream << (m_first ? "" : ", ") << name << ": ";
        m_first = false;
        testing::internal::UniversalPrint(value, m_stream);
        return *this;
    }

private:
    std::ostream* m_stream;
    bool m_first = true;
};

} // namespace

void printDate(Date date, std::ostream* stream) {
    // Rounds down rather than towards zero, so the microseconds stay between 0 and 999,999 for
    // dates before 1970 too: a quarter second before the epoch gives -1 s and 750,000, printed as
    // 1969-12-31T23:59:59.750000Z.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(date - seconds).count();
    const std::time_t time = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc{};
    // Stays as the output when gmtime_r cannot convert the time.
    char text[64] = "?";
    if (::gmtime_r(&time, &utc) != nullptr) {
        // tm_year counts from 1900 and tm_mon from zero. The padding keeps the fraction at six
        // digits, so 1,500 microseconds print as .001500.
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(micros));
    }
    *stream << text;
}

void PrintTo(const NotificationPayload& payload, std::ostream* stream) {
    Fields{stream}("source", payload.source)("title", payload.title)("subtitle", payload.subtitle)(
        "body", payload.body);
}

void PrintTo(const NotificationDatabaseRecord& record, std::ostream* stream) {
    // Shows the size of plistData instead of its bytes, so two records whose data differ at equal
    // length print alike.
    Fields{stream}("id", record.id)("identifier", record.identifier)("plistData bytes", record.plistData.size())(
        "deliveredDate", record.deliveredDate);
}

void PrintTo(const DatabaseCursor& cursor, std::ostream* stream) {
    // Every digit, so two dates that differ in the last place do not print alike.
    char date[32];
    // Seventeen significant digits tell any two different finite doubles apart; 0.1 prints as
    // 0.10000000000000001. The longest such text has 24 characters, which fits the buffer.
    std::snprintf(date, sizeof date, "%.17g", cursor.deliveredDate);
    *stream << "{deliveredDate: " << date << ", recordID: " << cursor.recordID << "}";
}

void PrintTo(const StoredCursor& cursor, std::ostream* stream) {
    Fields{stream}("sourceKey", cursor.sourceKey)("initialized", cursor.initialized)("cursor", cursor.cursor)(
        "updatedAt", cursor.updatedAt);
}

void PrintTo(const OutboxCandidate& candidate, std::ostream* stream) {
    Fields{stream}("deduplicationKey", candidate.deduplicationKey)("sourceKey", candidate.sourceKey)(
        "sourceIdentifier", candidate.sourceIdentifier)("cursor", candidate.cursor)("payload", candidate.payload)(
        "enqueuedAt", candidate.enqueuedAt);
}

void PrintTo(const OutboxMessage& message, std::ostream* stream) {
    Fields{stream}("id", message.id)("deduplicationKey", message.deduplicationKey)("sourceKey", message.sourceKey)(
        "sourceIdentifier", message.sourceIdentifier)("cursor", message.cursor)("payload", message.payload)(
        "enqueuedAt", message.enqueuedAt)("attemptCount", message.attemptCount)("availableAt", message.availableAt)(
        "leaseUntil", message.leaseUntil);
}

void PrintTo(const DeliveryEnvelope& envelope, std::ostream* stream) {
    Fields{stream}("identifier", envelope.identifier)("payload", envelope.payload);
}

void PrintTo(const DeliveryReceipt& receipt, std::ostream* stream) {
    Fields{stream}("remoteIdentifier", receipt.remoteIdentifier)("acceptedAt", receipt.acceptedAt);
}

void PrintTo(const DeliveryQuotaSnapshot& snapshot, std::ostream* stream) {
    // Converted to a string so that the level prints as quoted text rather than as an enum value.
    Fields{stream}("successfulPublishes", snapshot.successfulPublishes)("warningLevel",
                                                                         std::string(rawValue(snapshot.warningLevel)));
}

// `with` is printed only for a replacement, since the other kinds do not use it here. A value
// outside the three kinds prints nothing.
void PrintTo(const ContentTreatment& treatment, std::ostream* stream) {
    switch (treatment.kind) {
    case ContentTreatment::Kind::keep:
        *stream << "keep";
        return;
    case ContentTreatment::Kind::remove:
        *stream << "remove";
        return;
    case ContentTreatment::Kind::replace:
        *stream << "replace with ";
        testing::internal::UniversalPrint(treatment.with, stream);
        return;
    }
}

void PrintTo(const RedactionSubstitution& substitution, std::ostream* stream) {
    Fields{stream}("pattern", substitution.pattern)("replacement", substitution.replacement)(
        "caseSensitive", substitution.caseSensitive);
}

void PrintTo(const RedactionPolicy& policy, std::ostream* stream) {
    Fields{stream}("title", policy.title)("subtitle", policy.subtitle)("body", policy.body)(
        "substitutions", policy.substitutions);
}

// A dropped decision prints no payload, even if one is set. Any other kind prints as "forward"
// followed by the payload.
void PrintTo(const RuleDecision& decision, std::ostream* stream) {
    if (decision.kind == RuleDecision::Kind::drop) {
        *stream << "drop";
        return;
    }
    *stream << "forward ";
    PrintTo(decision.payload, stream);
}

void PrintTo(const RuleEvaluation& evaluation, std::ostream* stream) {
    Fields{stream}("decision", evaluation.decision)("matchingRuleID", evaluation.matchingRuleID);
}

// Without this overload, GoogleTest could fall back to dumping the object's raw bytes.
void PrintTo(const Uuid& uuid, std::ostream* stream) {
    *stream << uuid.uuidString();
}

// All three parts are printed even when zero, so 15.0.0 does not shorten to 15.0.
void PrintTo(const OperatingSystemVersion& version, std::ostream* stream) {
    *stream << version.majorVersion << "." << version.minorVersion << "." << version.patchVersion;
}

} // namespace quillmark
