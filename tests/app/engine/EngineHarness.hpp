#pragma once

// The forwarding engine on real parts in a temporary folder: a Notification Center database in the
// granted "db2" folder, the outbox file, the HTTPS test server, an in-memory key-value store, and a
// virtual clock that moves only when the test says (each pause and reconnect wait is one step).

#include "delivery/SQLiteDeliveryStore.hpp"
#include "engine/ForwardingEngine.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "platform/InMemoryKeyValueStore.hpp"
#include "support/AsyncTesting.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/NotificationDatabaseBuilder.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestCertificateAuthority.hpp"
#include "support/VirtualClock.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/url/url.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quillmark::testing {

class EngineHarness {
public:
    explicit EngineHarness(std::string publicHost = {},
                           ForwardingEngine::ReaderFactory openReader = {})
        : locations(FileLocations::below(temporary / "home", temporary / "data")) {
        std::filesystem::create_directories(locations.expectedNotificationFolderURL);
        database = std::make_unique<NotificationDatabaseBuilder>(locations.expectedNotificationFolderURL);
        bookmark = ScopedFolderBookmarkPermission{locations.expectedNotificationFolderURL}.makeBookmark(
            locations.expectedNotificationFolderURL);
        configuration.endpoint = boost::urls::url(server.url("/"));
        configuration.topic = "qm-engine-test";
        configuration.bookmarkData = bookmark;
        ForwardingEngine::Dependencies dependencies;
        dependencies.mainExecutor = main.get_executor();
        dependencies.clock = clock;
        dependencies.defaults = defaults;
        dependencies.locations = locations;
        dependencies.sessionConfiguration.trustedCertificatesPEM = authority.certificatePEM();
        dependencies.publicHost = std::move(publicHost);
        dependencies.openReader = std::move(openReader);
        engine = ForwardingEngine::make(std::move(dependencies));
    }

    // A notification of the app, each one delivered 1.25 s after the one before.
    std::int64_t notify(const std::string& app, const std::string& title = "Title", const std::string& body = "Body") {
        nextDate += 1.25;
        return database->insertNotification(app, NotificationContent{app, title, std::nullopt, body}, nextDate);
    }

    void start(bool skipExistingRecords = false, bool answer = true) {
        runTask(main, [&]() -> boost::asio::awaitable<void> {
            ForwardingEngine::StartCallback shouldStart = [answer] { return answer; };
            ForwardingEngine::SnapshotCallback onSnapshot = record();
            co_await engine->start(configuration, skipExistingRecords, std::move(shouldStart), std::move(onSnapshot));
        });
    }

    void stop(EngineSnapshot::State setting = EngineSnapshot::State::stopped) {
        runTask(main, [&]() -> boost::asio::awaitable<void> {
            ForwardingEngine::SnapshotCallback onSnapshot = record();
            co_await engine->stop(setting, std::move(onSnapshot));
        });
        // The stop's snapshot comes in a task of its own.
        runUntil(main, [&] { return !snapshots.empty() && snapshots.back().state == setting; });
    }

    ForwardingEngine::SnapshotCallback record() {
        return [this](EngineSnapshot snapshot) { snapshots.push_back(std::move(snapshot)); };
    }

    // Runs the main executor until the loop sleeps (a pause or a reconnect wait) or has ended by
    // itself; true when it sleeps.
    bool settle() {
        runUntil(main, [&] { return clock->sleeperCount() == 1 || hasEnded(); });
        return clock->sleeperCount() == 1;
    }

    // Ends the loop's current sleep and runs until it sleeps again (or ends).
    bool step() {
        if (clock->sleeperCount() != 1) {
            ADD_FAILURE() << "the loop is not sleeping";
            return false;
        }
        clock->advance(clock->requestedSleeps().back());
        return settle();
    }

    bool hasEnded() const {
        return !snapshots.empty() && (snapshots.back().state == EngineSnapshot::State::needsPermission ||
                                      snapshots.back().state == EngineSnapshot::State::error);
    }

    const EngineSnapshot& last() const { return snapshots.back(); }

    // The outbox's saved read position, through a connection of the test's own.
    std::optional<StoredCursor> storedCursor() const {
        SQLiteDeliveryStore store(locations.deliveryDatabaseURL);
        return store.cursor(notificationCenterSourceKey);
    }

    std::vector<std::string> deliveryIDs() const {
        std::vector<std::string> ids;
        for (const auto& request : server.requests()) {
            ids.push_back(request.header("X-Quillmark-Delivery-ID").value_or(""));
        }
        return ids;
    }

    TemporaryDirectory temporary;
    FileLocations locations;
    std::unique_ptr<NotificationDatabaseBuilder> database;
    std::vector<std::uint8_t> bookmark;
    TestCertificateAuthority authority;
    HttpsTestServer server{authority};
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<InMemoryKeyValueStore> defaults = std::make_shared<InMemoryKeyValueStore>();
    RuntimeConfiguration configuration;
    double nextDate = 722'000'000.0;
    boost::asio::io_context main;
    std::vector<EngineSnapshot> snapshots;
    // Last: destroyed first, while everything it uses still exists.
    std::shared_ptr<ForwardingEngine> engine;
};

inline std::string deduplicationKey(std::int64_t id, const std::string& date) {
    return std::string(notificationCenterSourceKey) + ":" + std::to_string(id) + ":" + date;
}

} // namespace quillmark::testing
