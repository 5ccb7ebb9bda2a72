/*
 * Runs the forwarding engine against a test notification database, a local server and a clock the
 * tests move, and compares the requests received, the snapshots and the stored read position with
 * what the cycles should have produced. The usual order is to set the configuration, call start()
 * and settle() so that the read position is placed, insert records with notify(), and run cycles
 * with step(). Records inserted before the first start are history and do not go out, so content
 * under test comes after it. Accepted, refused and unanswered publishes are arranged by queueing
 * server responses ahead of the cycle that sends the rows.
 */
#include "app/engine/EngineHarness.hpp"

#include "delivery/PublicNtfyQuotaStore.hpp"

#include <nlohmann/json.hpp>

namespace quillmark {
namespace {

using namespace std::chrono_literals;
using State = EngineSnapshot::State;
using testing::deduplicationKey;
using testing::EngineHarness;
using testing::TestResponse;

// Lists the titles in the order the requests arrived, whatever the server answered, so a refused
// row is in the list and a retried row is in it twice. A body without a title makes at() throw,
// which fails the calling test.
std::vector<std::string> titles(const EngineHarness& harness) {
    std::vector<std::string> result;
    for (const auto& request : harness.server.requests()) {
        result.push_back(nlohmann::json::parse(request.body).at("title").get<std::string>());
    }
    return result;
}

// --- End to end -----------------------------------------------------------------------------

TEST(ForwardingEngineEndToEnd, forwardsWhatArrivesAfterTheStartInOrderUnderItsDeduplicationKey) {
    EngineHarness harness;
    harness.notify("com.example.old", "Old one");
    harness.notify("com.example.old", "Old two");

    harness.start();
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(harness.snapshots.front().state, State::starting);
    EXPECT_EQ(harness.snapshots[1].state, State::forwarding);
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(harness.server.requestCount(), 0u) << "records that were there before the first start";

    const auto first = harness.notify("com.example.mail", "First");  // 722000003.75
    const auto second = harness.notify("com.example.chat", "Second"); // 722000005.0: a whole number
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(titles(harness), (std::vector<std::string>{"com.example.mail — First", "com.example.chat — Second"}));
    // The date goes into the key as text, and a whole number keeps its fraction: 722000005.0, not
    // 722000005. The text must not vary for one record, because its key would vary with it.
    EXPECT_EQ(harness.deliveryIDs(), (std::vector<std::string>{deduplicationKey(first, "722000003.75"),
                                                                deduplicationKey(second, "722000005.0")}));
    const EngineSnapshot& snapshot = harness.last();
    EXPECT_EQ(snapshot.state, State::forwarding);
    EXPECT_EQ(snapshot.forwardedThisSession, 2);
    EXPECT_EQ(snapshot.pendingCount, 0);
    // Exact equality works because the harness clock stands still until a test moves it. A
    // delivery and a check in the same cycle therefore carry the same time.
    EXPECT_EQ(snapshot.lastDeliveredAt, harness.clock->now());
    EXPECT_EQ(snapshot.lastCheckedAt, harness.clock->now());
    EXPECT_EQ(snapshot.discoveredAppIdentifiers,
              (std::set<std::string>{"com.example.mail", "com.example.chat"}))
        << "records before the start are never read";
}

TEST(ForwardingEngineEndToEnd, keepsTheReadPositionAcrossAStopUnlessTheStartSkipsExistingRecords) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    harness.stop();

    harness.notify("com.example.mail", "While stopped");
    // A start without an argument resumes at the stored position, so the record that arrived
    // during the stop is new and goes out.
    harness.start();
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(titles(harness), (std::vector<std::string>{"com.example.mail — While stopped"}));
    harness.stop();

    harness.notify("com.example.mail", "Skipped");
    harness.start(true);
    ASSERT_TRUE(harness.settle());
    // One more whole cycle gives the engine the chance to read the skipped record; without it the
    // unchanged count of 1 could merely mean that nothing had been read yet.
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(harness.server.requestCount(), 1u);
    harness.notify("com.example.mail", "After the skip");
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(titles(harness).back(), "com.example.mail — After the skip");
}

TEST(ForwardingEngineEndToEnd, readsABurstInSlicesOf250) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    // One transaction makes the 600 records visible together at the commit, so the next cycle
    // meets the whole burst.
    harness.database->begin();
    for (int i = 0; i < 600; ++i) {
        harness.notify("com.example.burst", "N" + std::to_string(i));
    }
    harness.database->commit();

    // Each cycle reads up to 250 records and publishes up to 20 rows.
    std::vector<std::int64_t> pending;
    for (int cycle = 0; cycle < 4; ++cycle) {
        ASSERT_TRUE(harness.step());
        pending.push_back(harness.last().pendingCount);
    }
    // Cycle 1 reads 250 and sends 20, which leaves 230. Cycle 2 has read 500 and sent 40, leaving
    // 460. Cycle 3 finds only the last 100, leaving 540, and cycle 4 has nothing new to read and
    // just drains 20 more, leaving 520.
    EXPECT_EQ(pending, (std::vector<std::int64_t>{250 - 20, 500 - 40, 600 - 60, 600 - 80}));
    EXPECT_EQ(harness.server.requestCount(), 80u);
    // Index 79 is the 80th request, the last one of the fourth batch. A row sent twice or left out
    // earlier would shift the number found here.
    EXPECT_EQ(titles(harness)[79], "com.example.burst — N79");
}

TEST(ForwardingEngineEndToEnd, sendsWhatEachPrivacyModeLetsThrough) {
    struct Case {
        PrivacyMode mode;
        bool showsTitle;
        bool showsBody;
    };
    for (const Case& c : {Case{PrivacyMode::full, true, true}, Case{PrivacyMode::titleOnly, true, false},
                          Case{PrivacyMode::generic, false, false}}) {
        SCOPED_TRACE(std::string(rawValue(c.mode)));
        // A fresh harness for each mode starts with an empty server and outbox, so request 0 below
        // belongs to this mode.
        EngineHarness harness;
        harness.configuration.privacyMode = c.mode;
        harness.start();
        ASSERT_TRUE(harness.settle());
        harness.notify("com.example.bank", "Secret title", "Secret body");
        ASSERT_TRUE(harness.step());
        ASSERT_EQ(harness.server.requestCount(), 1u);
        const auto body = nlohmann::json::parse(harness.server.requests()[0].body);
        // Title and message are searched as one text, so a secret that slipped into the wrong
        // field is found as well.
        const std::string text = body.at("title").get<std::string>() + "\n" + body.at("message").get<std::string>();
        // Comparing the search result with a flag checks both directions: the title must be
        // present where the mode shows it and absent where it does not.
        EXPECT_EQ(text.find("Secret title") != std::string::npos, c.showsTitle) << text;
        EXPECT_EQ(text.find("Secret body") != std::string::npos, c.showsBody) << text;
        EXPECT_EQ(body.at("topic"), "qm-engine-test");
        EXPECT_EQ(body.at("priority"), 3);
        EXPECT_EQ(body.at("tags"), nlohmann::json::array({"computer"}));
    }
}

// --- Filters -------------------------------------------------------------------------------

TEST(ForwardingEngineFilters, dropsOwnClientAndBlockedAppsButDiscoversEveryIdentifierAndMovesPastThem) {
    EngineHarness harness;
    harness.configuration.blockedAppIdentifiers = {"com.example.blocked"};
    harness.start();
    ASSERT_TRUE(harness.settle());

    struct Case {
        std::string identifier;
        bool forwarded;
    };
    // Two kinds of matching meet here. The engine's own identifier and the ntfy client's are
    // recognised in any letter case and also as part of a longer identifier, while a blocked
    // identifier must equal the whole trimmed identifier exactly.
    const std::vector<Case> cases = {
        {"com.example.kept", true},
        {"app.quillmark", false},
        {"APP.Quillmark", false},
        {"com.vendor.app.quillmark.helper", false},
        {"io.heckel.ntfy", false},
        {"IO.HECKEL.NTFY.share", false},
        {"com.example.blocked", false},
        {"  com.example.blocked\n", false}, // trimmed before the comparison
        {"COM.EXAMPLE.BLOCKED", true},      // blocking is exact, case included
        {"   ", true},                      // no identifier: not discovered, not blocked
        {"", true},
        {"com.example.last.app.quillmark", false}, // dropped last: the position still moves past it
    };
    std::int64_t lastID = 0;
    std::vector<std::string> expectedTitles;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The app name carries the row's index, so an unexpected title such as "App3 — T" points
        // straight at the fourth case.
        const std::string app = "App" + std::to_string(i);
        // Inserted directly instead of through notify() because the test needs the record's own ID
        // and an app name that differs from the identifier. The date grows by one each time, which
        // keeps the records in table order.
        lastID = harness.database->insertNotification(
            cases[i].identifier, testing::NotificationContent{app, "T", std::nullopt, "Body"}, harness.nextDate += 1.0);
        if (cases[i].forwarded) {
            expectedTitles.push_back(app + " — T");
        }
    }
    // One cycle is enough: the 12 records fit in one read of 250, and the 4 that pass the filters
    // fit in one batch of 20.
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(titles(harness), expectedTitles);
    // Discovery happens before the filters, so dropped identifiers are listed too. The padded and
    // the plain spelling of the blocked one are a single entry after trimming, and the two
    // spellings that differ in case stay separate.
    EXPECT_EQ(harness.last().discoveredAppIdentifiers,
              (std::set<std::string>{"com.example.kept", "app.quillmark", "APP.Quillmark",
                                     "com.vendor.app.quillmark.helper", "io.heckel.ntfy", "IO.HECKEL.NTFY.share",
                                     "com.example.blocked", "COM.EXAMPLE.BLOCKED",
                                     "com.example.last.app.quillmark"}));
    harness.stop();
    const auto cursor = harness.storedCursor();
    ASSERT_TRUE(cursor.has_value());
    // The position is the pair of date and record ID of the last record, although that one was
    // dropped. If only forwarded records moved it, the dropped tail would be read again in later
    // cycles.
    EXPECT_EQ(cursor->cursor, (DatabaseCursor{harness.nextDate, lastID}));
}

TEST(ForwardingEngineFilters, anEmptyBlockedIdentifierBlocksRecordsWithoutOne) {
    EngineHarness harness;
    harness.configuration.blockedAppIdentifiers = {""};
    harness.start();
    ASSERT_TRUE(harness.settle());
    harness.notify(" \t");
    harness.notify("com.example.kept", "Kept");
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(titles(harness), (std::vector<std::string>{"com.example.kept — Kept"}));
}

TEST(ForwardingEngineFilters, aRecordDatedByTextIsNeverReadAndThePositionStays) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    harness.notify("com.example.a", "Before");
    ASSERT_TRUE(harness.step());
    const auto placed = harness.storedCursor();
    // SQLite orders text after every number, so a bare "later than the position" comparison would
    // find this record new in each cycle, and taking its date as the position would spoil later
    // comparisons. Raw SQL is used to get a text value into the date column.
    harness.database->execute("INSERT INTO record (app_id, data, delivered_date) VALUES (1, x'00', 'soon');");
    // Three cycles with nothing else to read give the engine repeated chances to pick the record
    // up before the next proper one arrives.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(harness.step());
    }
    harness.notify("com.example.a", "After");
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(titles(harness), (std::vector<std::string>{"com.example.a — Before", "com.example.a — After"}));
    ASSERT_TRUE(placed.has_value());
    // Compared after "After" went out, this shows that reading still advances with the text-dated
    // record in the table.
    EXPECT_GT(harness.storedCursor()->cursor, placed->cursor);
}

TEST(ForwardingEngineFilters, aRecordWithoutAPayloadIsSkippedAndNotReadAgain) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    const auto app = harness.database->appID("com.example.broken");
    // The two bytes hold no notification content that can be decoded, but the record has a valid
    // app and date, so it is read and then has to be passed over.
    harness.database->insert({std::nullopt, app, std::vector<std::uint8_t>{'x', 'y'}, harness.nextDate += 1.0});
    harness.notify("com.example.fine", "Fine");
    ASSERT_TRUE(harness.step());
    // The second cycle would reveal a position that had stopped at the undecodable record, because
    // "Fine" would then be read again.
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(titles(harness), (std::vector<std::string>{"com.example.fine — Fine"}));
    // The identifier comes from the app table and not from the payload, so the app is discovered
    // even though its record cannot be shown.
    EXPECT_TRUE(harness.last().discoveredAppIdentifiers.contains("com.example.broken"));
}

// --- Delivery outcomes ---------------------------------------------------------------------

TEST(ForwardingEngineDelivery, aRowTooLargeForTheServerIsDiscardedAndTheNextGoesInTheSameCycle) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    // A queued response answers one request; the requests after it get the default. Here "Big" is
    // refused and "Small" is accepted.
    harness.server.enqueue(TestResponse::json(413, "{}"));
    harness.notify("com.example.a", "Big");
    harness.notify("com.example.a", "Small");
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(titles(harness), (std::vector<std::string>{"com.example.a — Big", "com.example.a — Small"}));
    EXPECT_EQ(harness.last().pendingCount, 0);
    // Only the accepted row counts as forwarded. The discarded one leaves the queue without adding
    // to the total.
    EXPECT_EQ(harness.last().forwardedThisSession, 1);

    // The second refusal has no row behind it. An accepted publish later in the same cycle clears
    // the diagnostic message, so the text can only be seen when the refused row is the last one
    // sent.
    harness.server.enqueue(TestResponse::json(413, "{}"));
    harness.notify("com.example.a", "Alone");
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(harness.last().pendingCount, 0);
    EXPECT_EQ(harness.last().diagnosticMessage, "The ntfy server rejected delivery (HTTP 413).");
    EXPECT_EQ(harness.last().state, State::forwarding);
}

TEST(ForwardingEngineDelivery, aRefusalNamingTheMessageDiscardsItAndAnyOtherKeepsTheQueue) {
    struct Case {
        std::string body;
        bool discarded;
    };
    // The HTTP status is 400 in every case, so the code in the body has to decide. The first three
    // blame this one message, and sending it again would be refused again. An invalid topic
    // concerns the connection, and discarding for it would empty the queue row by row.
    const Case cases[] = {
        {R"({"code":40014,"http":400,"error":"invalid request: attachments not allowed"})", true},
        {R"({"code":40011,"http":400,"error":"invalid request: message must be UTF-8 encoded"})", true},
        {R"({"code":40017,"http":400,"error":"invalid request: request body must be message JSON"})", true},
        {R"({"code":40009,"http":400,"error":"invalid request: topic invalid"})", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EngineHarness harness;
        harness.start();
        ASSERT_TRUE(harness.settle());
        harness.server.enqueue(TestResponse::json(400, c.body));
        harness.notify("com.example.a", "Refused");
        harness.notify("com.example.a", "Behind it");
        ASSERT_TRUE(harness.step());
        EXPECT_EQ(harness.last().state, State::forwarding);
        if (c.discarded) {
            // Gone, and the row behind it goes out in the same cycle.
            EXPECT_EQ(titles(harness),
                      (std::vector<std::string>{"com.example.a — Refused", "com.example.a — Behind it"}));
            EXPECT_EQ(harness.last().pendingCount, 0);
            // Refused once more with nothing behind it, so that no later success clears the
            // message checked after the branches.
            harness.server.enqueue(TestResponse::json(400, c.body));
            harness.notify("com.example.a", "Alone");
            ASSERT_TRUE(harness.step());
            EXPECT_EQ(harness.last().pendingCount, 0);
        } else {
            // Requeued: it holds back the row behind it until it is tried again.
            EXPECT_EQ(titles(harness), (std::vector<std::string>{"com.example.a — Refused"}));
            EXPECT_EQ(harness.last().pendingCount, 2);
        }
        EXPECT_EQ(harness.last().diagnosticMessage, "The ntfy server rejected delivery (HTTP 400).");
    }
}

TEST(ForwardingEngineDelivery, retryAfterHoldsTheRowAndEndsTheBatch) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    // The server asks for a wait of 60 seconds, which has to replace the engine's own, shorter
    // retry delay.
    harness.server.enqueue(TestResponse::json(429, "{}").withHeader("Retry-After", "60"));
    harness.notify("com.example.a", "One");
    harness.notify("com.example.a", "Two");
    ASSERT_TRUE(harness.step());
    const Date refusedAt = harness.clock->now();
    EXPECT_EQ(harness.server.requestCount(), 1u) << "the batch ends at the requeue";
    EXPECT_EQ(harness.last().diagnosticMessage, "The ntfy server rejected delivery (HTTP 429).");
    EXPECT_EQ(harness.last().pendingCount, 2);
    // The loop ends at the first cycle that sends again; the limit of 100 keeps a row that is
    // never retried from hanging the test.
    for (int i = 0; i < 100 && harness.server.requestCount() == 1; ++i) {
        ASSERT_TRUE(harness.step());
    }
    // The retry happens in the first cycle at or after the 60 seconds, so it may come up to a
    // second late but never early.
    EXPECT_GE(harness.clock->now() - refusedAt, 60s);
    EXPECT_LE(harness.clock->now() - refusedAt, 61s);
    // "One" goes again before "Two" goes at all: a waiting row keeps its place at the head, and
    // the order survives the retry.
    EXPECT_EQ(titles(harness), (std::vector<std::string>{"com.example.a — One", "com.example.a — One",
                                                          "com.example.a — Two"}));
    EXPECT_EQ(harness.last().diagnosticMessage, std::nullopt);
}

TEST(ForwardingEngineDelivery, aServerErrorChangesOnlyTheMessage) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    harness.server.enqueue(TestResponse::json(503, "{}"));
    harness.notify("com.example.a", "One");
    ASSERT_TRUE(harness.step());
    // A 503 is a passing condition, so the engine stays in its forwarding state and only tells the
    // user about it.
    EXPECT_EQ(harness.last().state, State::forwarding);
    EXPECT_EQ(harness.last().diagnosticMessage, "The ntfy server rejected delivery (HTTP 503).");
    EXPECT_TRUE(harness.step()) << "the loop goes on";
}

TEST(ForwardingEngineDelivery, aNetworkFailureRequeuesWithTheRetryDelay) {
    struct Case {
        std::string name;
        bool publicService;
        std::chrono::seconds delay;
    };
    for (const Case& c : {Case{"other server", false, 2s}, Case{"public service", true, 5s}}) {
        SCOPED_TRACE(c.name);
        // The argument names the host to be treated as the public service. Giving the test
        // server's own address puts the local server under the public rules; otherwise it counts
        // as some other server.
        EngineHarness harness(c.publicService ? "127.0.0.1" : "");
        harness.start();
        ASSERT_TRUE(harness.settle());
        harness.server.setDefaultResponse(TestResponse::noAnswer());
        harness.notify("com.example.a", "One");
        ASSERT_TRUE(harness.step());
        const Date failedAt = harness.clock->now();
        // Only a lower bound is checked, because the number of connections tried within one
        // publish is not the subject here.
        const std::size_t attempts = harness.server.requestCount();
        EXPECT_GE(attempts, 1u);
        EXPECT_EQ(harness.last().diagnosticMessage, "The ntfy server is temporarily unreachable.");
        EXPECT_EQ(harness.last().pendingCount, 1);
        // The server recovers before the delay has passed, so the time of the next success
        // measures the engine's waiting and not the outage.
        harness.server.setDefaultResponse(TestResponse::json(200, "{}"));
        for (int i = 0; i < 10 && harness.last().forwardedThisSession == 0; ++i) {
            ASSERT_TRUE(harness.step());
        }
        // The clock at the failure and at the first success differ by exactly the delay: 2 seconds
        // for another server, 5 for the public one.
        EXPECT_EQ(harness.clock->now() - failedAt, c.delay);
    }
}

TEST(ForwardingEngineDelivery, thePublicServiceGetsOnePublishPerCycleFiveSecondsApartAndCountsThem) {
    EngineHarness harness("127.0.0.1");
    harness.start();
    ASSERT_TRUE(harness.settle());
    // "One" is accepted, "Two" is refused as too large, and "Three" gets the default answer. This
    // shows the spacing after a success and after a refusal.
    harness.server.enqueue(TestResponse::json(200, "{}"));
    harness.server.enqueue(TestResponse::json(413, "{}"));
    harness.notify("com.example.a", "One");
    harness.notify("com.example.a", "Two");
    harness.notify("com.example.a", "Three");

    std::vector<std::chrono::seconds> publishedAt;
    const Date begin = harness.clock->now();
    std::size_t seen = 0;
    for (int i = 0; i < 30 && harness.server.requestCount() < 3; ++i) {
        ASSERT_TRUE(harness.step());
        // A time is noted only when the count has grown. If one cycle sent two rows, a single time
        // would be noted for both and the comparison below would fail.
        if (harness.server.requestCount() > seen) {
            seen = harness.server.requestCount();
            publishedAt.push_back(std::chrono::duration_cast<std::chrono::seconds>(harness.clock->now() - begin));
        }
        EXPECT_EQ(harness.server.requestCount(), publishedAt.size()) << "one publish per cycle at most";
    }
    // Accepted, then refused as too large: five seconds after either outcome.
    EXPECT_EQ(publishedAt, (std::vector<std::chrono::seconds>{1s, 6s, 11s}));
    // "One" and "Three" were accepted. The refused "Two" is missing from the session total and
    // from the public service's count alike.
    EXPECT_EQ(harness.last().forwardedThisSession, 2);
    EXPECT_EQ(harness.last().publicNtfyPublishesLast24Hours, 2);
    EXPECT_EQ(harness.last().publicNtfyQuotaWarningLevel, DeliveryQuotaWarningLevel::normal);
    // The record lives in the key-value store, where a new engine finds it.
    PublicNtfyQuotaStore stored(harness.defaults, publicNtfyQuotaKey);
    EXPECT_EQ(stored.snapshot(harness.clock->now()).successfulPublishes, 2);

    // Cycles held back by the spacing refresh the snapshot only.
    harness.notify("com.example.a", "Four");
    const std::size_t before = harness.snapshots.size();
    ASSERT_TRUE(harness.step());
    // The third publish was at 11 seconds, so the row may not go before 16, and this cycle comes
    // earlier than that.
    EXPECT_EQ(harness.server.requestCount(), 3u);
    EXPECT_EQ(harness.snapshots.size(), before + 1);
    EXPECT_EQ(harness.last().pendingCount, 1);
    EXPECT_EQ(harness.last().lastCheckedAt, harness.clock->now());

    testing::runTask(harness.main, [&]() -> boost::asio::awaitable<void> { co_await harness.engine->resetPublicQuota(); });
    // A reset removes the key altogether instead of storing a count of zero.
    EXPECT_EQ(harness.defaults->data(publicNtfyQuotaKey), std::nullopt);
}

TEST(ForwardingEngineDelivery, anotherServerIsNeverCountedAsThePublicOne) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    harness.notify("com.example.a", "One");
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(harness.last().forwardedThisSession, 1);
    EXPECT_EQ(harness.last().publicNtfyPublishesLast24Hours, 0);
    // Not even an empty record is written, so the public service's quota is touched only by
    // publishes to that service.
    EXPECT_EQ(harness.defaults->data(publicNtfyQuotaKey), std::nullopt);
}

TEST(ForwardingEngineDelivery, aRowQueuedByAnotherConnectionWhileIdleGoesOutInTheNextCycle) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    // Two cycles without work let the engine settle into idling, where it must still look at the
    // outbox and not rely on rows it queued itself.
    ASSERT_TRUE(harness.step());
    ASSERT_TRUE(harness.step());
    {
        // A second connection to the same outbox file. The block closes it before the engine's
        // next cycle.
        SQLiteDeliveryStore other(harness.locations.deliveryDatabaseURL);
        // The enqueue takes a read position together with the rows. Handing back the current one
        // adds the row without moving the engine's reading.
        const auto cursor = other.cursor(notificationCenterSourceKey);
        ASSERT_TRUE(cursor.has_value());
        other.enqueue({OutboxCandidate{"elsewhere:1",
                                       notificationCenterSourceKey,
                                       "com.example.other",
                                       {1.0, 1},
                                       {"Other", "From elsewhere", "", "B"},
                                       harness.clock->now()}},
                      cursor->cursor, notificationCenterSourceKey, harness.clock->now());
    }
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(titles(harness), (std::vector<std::string>{"Other — From elsewhere"}));
    EXPECT_EQ(harness.last().pendingCount, 0);
}

TEST(ForwardingEngineDelivery, aStopDuringAPublishStillSendsTheEndOfCycleSnapshot) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    // The answer is held for 10 seconds so that the publish is certainly still open when the stop
    // arrives.
    harness.server.setDefaultResponse(TestResponse::json(200, "{}").withDelay(10s));
    harness.notify("com.example.a", "Slow");
    harness.notify("com.example.a", "Never claimed");
    // The clock is moved directly, without step(), because the test has to act in the middle of
    // the cycle and not after it.
    harness.clock->advance(1s);
    ASSERT_TRUE(harness.server.waitForRequests(1));
    // Counted while the publish is open, so index `before` is the first snapshot the stop brings
    // about: the end of the cycle, followed by the stopped state.
    const std::size_t before = harness.snapshots.size();
    harness.stop();

    ASSERT_EQ(harness.snapshots.size(), before + 2);
    const EngineSnapshot& endOfCycle = harness.snapshots[before];
    EXPECT_EQ(endOfCycle.state, State::forwarding);
    EXPECT_EQ(endOfCycle.pendingCount, 2) << "the cut-short publish is queued again";
    EXPECT_EQ(endOfCycle.forwardedThisSession, 0);
    EXPECT_EQ(endOfCycle.diagnosticMessage, std::nullopt) << "a stop is no problem to report";
    EXPECT_EQ(harness.last().state, State::stopped);
    // The row behind the interrupted one was not sent, so the stop ended the batch as well as the
    // publish.
    EXPECT_EQ(harness.server.requestCount(), 1u);
}

} // namespace
} // namespace quillmark
