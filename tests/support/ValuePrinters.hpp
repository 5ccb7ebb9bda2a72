#pragma once

// How a failing comparison shows the values the tests compare: field by field, texts quoted and
// dates as UTC instants, instead of their raw bytes. Every test program's sources include this
// first (tests/CMakeLists.txt forces it), so each printer is the same everywhere.

#include "delivery/DeliveryEnvelope.hpp"
#include "delivery/DeliveryQuotaSnapshot.hpp"
#include "delivery/DeliveryReceipt.hpp"
#include "intake/ContentTreatment.hpp"
#include "intake/DatabaseCursor.hpp"
#include "intake/NotificationDatabaseRecord.hpp"
#include "intake/NotificationPayload.hpp"
#include "intake/OutboxCandidate.hpp"
#include "intake/OutboxMessage.hpp"
#include "intake/RedactionPolicy.hpp"
#include "intake/RedactionSubstitution.hpp"
#include "intake/RuleEvaluation.hpp"
#include "intake/StoredCursor.hpp"
#include "platform/Dates.hpp"
#include "platform/OperatingSystemVersion.hpp"
#include "platform/Uuid.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace quillmark {

// "2026-12-19T04:15:00.250000Z"
void printDate(Date date, std::ostream* stream);

void PrintTo(const NotificationPayload& payload, std::ostream* stream);
void PrintTo(const NotificationDatabaseRecord& record, std::ostream* stream);
void PrintTo(const DatabaseCursor& cursor, std::ostream* stream);
void PrintTo(const StoredCursor& cursor, std::ostream* stream);
void PrintTo(const OutboxCandidate& candidate, std::ostream* stream);
void PrintTo(const OutboxMessage& message, std::ostream* stream);
void PrintTo(const DeliveryEnvelope& envelope, std::ostream* stream);
void PrintTo(const DeliveryReceipt& receipt, std::ostream* stream);
void PrintTo(const DeliveryQuotaSnapshot& snapshot, std::ostream* stream);
void PrintTo(const ContentTreatment& treatment, std::ostream* stream);
void PrintTo(const RedactionSubstitution& substitution, std::ostream* stream);
void PrintTo(const RedactionPolicy& policy, std::ostream* stream);
void PrintTo(const RuleDecision& decision, std::ostream* stream);
void PrintTo(const RuleEvaluation& evaluation, std::ostream* stream);
void PrintTo(const Uuid& uuid, std::ostream* stream);
void PrintTo(const OperatingSystemVersion& version, std::ostream* stream);

} // namespace quillmark

// A date is a standard type, which no printer of ours reaches by argument-dependent lookup; this
// is GoogleTest's point for printing such a type, optionals and containers of it included.
template <> class testing::internal::UniversalPrinter<quillmark::Date> {
public:
    static void Print(const quillmark::Date& date, std::ostream* stream) { quillmark::printDate(date, stream); }
};
