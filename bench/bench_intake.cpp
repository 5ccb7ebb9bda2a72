// One intake read as the engine does it each cycle: up to 250 records after the cursor, each
// payload parsed; and the newest position. On Notification Center databases of 1,000 and 100,000
// records.
#include "intake/NotificationDatabaseReader.hpp"
#include "intake/NotificationPlistParser.hpp"
#include "support/NotificationDatabaseBuilder.hpp"
#include "support/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using namespace quillmark;

// Members are destroyed in reverse order, so the builder goes before the folder its database lies
// in.
struct Database {
    testing::TemporaryDirectory folder;
    std::unique_ptr<testing::NotificationDatabaseBuilder> builder;
};

// Built once per size and kept for the whole run.
Database& database(std::int64_t records) {
    // Looking up a new size inserts a null pointer, which marks the database as not yet built.
    // Later calls with that size find the slot filled and skip the inserts.
    static std::map<std::int64_t, std::unique_ptr<Database>> databases;
    auto& slot = databases[records];
    if (!slot) {
        slot = std::make_unique<Database>();
        slot->builder = std::make_unique<testing::NotificationDatabaseBuilder>(slot->folder.path());
        const char* apps[] = {"com.apple.mail", "com.apple.MobileSMS", "com.tinyspeck.slackmacgap",
                              "com.apple.iCal"};
        slot->builder->begin();
        for (std::int64_t i = 0; i < records; ++i) {
            // The index picks the app and the date: record 5 comes from com.apple.MobileSMS as
            // "App 1", dated 700000005. Dates rise by one second per record, so a cursor can be
            // worked out from a record's index.
            slot->builder->insertNotification(
                apps[i % 4],
                {"App " + std::to_string(i % 4), "A title of a notification " + std::to_string(i), std::string("Sub"),
                 "The body of notification number " + std::to_string(i) + ", about as long as a short message."},
                700000000.0 + static_cast<double>(i));
        }
        slot->builder->commit();
    }
    return *slot;
}

void intakeRead(benchmark::State& state) {
    // Fetched before the timed loop, so building the database is not measured. With 1,000 records
    // the cursor below is dated 700000500; records 501 to 999 are later, enough to fill the limit
    // of 250.
    auto& db = database(state.range(0));
    NotificationDatabaseReader reader(db.builder->databasePath());
    // The 250 records after the middle of the database.
    const DatabaseCursor after{700000000.0 + static_cast<double>(state.range(0) / 2), 0};
    std::size_t parsed = 0;
    for (auto _ : state) {
        const auto records = reader.records(after, 250);
        for (const auto& record : records) {
            if (NotificationPlistParser::parse(record)) {
                ++parsed;
            }
        }
        benchmark::DoNotOptimize(parsed);
    }
    // The count runs over all iterations, so dividing gives the payloads parsed per read: 10,000
    // parsed in 40 iterations reports 250. A lower figure than 250 means the read came back short
    // or some payloads did not parse.
    state.counters["records"] = static_cast<double>(parsed) / static_cast<double>(state.iterations());
}

void latestCursor(benchmark::State& state) {
    auto& db = database(state.range(0));
    NotificationDatabaseReader reader(db.builder->databasePath());
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.latestCursor());
    }
}

void parseOnePayload(benchmark::State& state) {
    // Built once outside the loop, so encoding the payload is not part of the time.
    const NotificationDatabaseRecord record{
        1, "com.apple.mail",
        testing::binaryPayload({"Mail", "A title", std::string("Sub"), "A body of a typical length for a message."}),
        1.0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(NotificationPlistParser::parse(record));
    }
}

} // namespace

// The argument arrives as state.range(0) and is also the key of the database map, so both
// benchmarks of a size share one database.
BENCHMARK(intakeRead)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(latestCursor)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(parseOnePayload)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
