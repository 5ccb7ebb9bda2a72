#pragma once

// An engine whose operations the test scripts: it records every call, can make the outbox
// deletion fail, can hold a stop until the test releases it, and keeps each start's callbacks so
// the test can send snapshots as the engine's loop would. It runs on the caller's executor.

#include "engine/ForwardingEngine.hpp"
#include "platform/async/OneShotEvent.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quillmark::testing {

class ScriptedForwardingEngine final : public ForwardingEngine {
public:
    struct Start {
        RuntimeConfiguration configuration;
        bool skipExistingRecords = false;
        SnapshotCallback onSnapshot;
        // What the start callback answered.
        bool loopStarted = false;
    };

    explicit ScriptedForwardingEngine(Dependencies dependencies) : ForwardingEngine(std::move(dependencies)) {}

    // "stop", "discard", "start", "resetPublicQuota", in call order.
    std::vector<std::string> calls;
    std::vector<Start> starts;
    // Every later deletion fails while set.
    bool failDiscard = false;
    // While set, a stop (a deletion) waits for it, so other work can begin meanwhile.
    std::shared_ptr<OneShotEvent> stopGate;
    std::shared_ptr<OneShotEvent> discardGate;

    boost::asio::awaitable<void> start(RuntimeConfiguration configuration, bool skipExistingRecords,
                                       StartCallback shouldStart, SnapshotCallback onSnapshot) override {
        calls.push_back("start");
        EngineSnapshot starting = EngineSnapshot::initial();
        starting.state = EngineSnapshot::State::starting;
        onSnapshot(starting);
        const bool loopStarted = shouldStart();
        starts.push_back(Start{std::move(configuration), skipExistingRecords, std::move(onSnapshot), loopStarted});
        co_return;
    }

    boost::asio::awaitable<void> stop(EngineSnapshot::State, SnapshotCallback) override {
        calls.push_back("stop");
        if (const auto gate = stopGate) {
            co_await gate->wait();
        }
    }

    boost::asio::awaitable<void> discardDeliveryQueue() override {
        calls.push_back("discard");
        if (const auto gate = discardGate) {
            co_await gate->wait();
        }
        if (failDiscard) {
            throw std::system_error(std::make_error_code(std::errc::permission_denied), "remove delivery.sqlite3");
        }
        co_return;
    }

    boost::asio::awaitable<void> resetPublicQuota() override {
        calls.push_back("resetPublicQuota");
        co_return;
    }

    // The snapshot the latest start's loop would send.
    void sendSnapshot(const EngineSnapshot& snapshot) const { starts.back().onSnapshot(snapshot); }

    std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
};

} // namespace quillmark::testing
