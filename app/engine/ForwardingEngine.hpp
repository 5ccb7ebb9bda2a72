#pragma once

// The forwarding engine: an actor that, once started, opens the granted Notification Center
// folder, the outbox and the Notification Center database, and runs forwarding cycles one second
// apart until it is stopped or an error ends it. It reports its status as EngineSnapshot values
// through callbacks that run on the main executor.
//
// Owned by a shared_ptr (make()); its loop holds it weakly. Every operation may be awaited from
// any executor: it runs on the engine's actor and resumes the caller on its own executor.
// Destroying the engine cancels its loop and waits for it to end before anything it uses goes;
// never destroy it on its own actor (from a task or call running there).

#include "engine/EngineSnapshot.hpp"
#include "engine/FileLocations.hpp"
#include "engine/RuntimeConfiguration.hpp"
#include "delivery/PublicNtfyQuotaStore.hpp"
#include "platform/Dates.hpp"
#include "platform/async/Actor.hpp"
#include "platform/async/Clock.hpp"
#include "platform/async/Executor.hpp"
#include "platform/http/HttpSessionConfiguration.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quillmark {

class DeliveryTransport;
class KeyValueStore;
class NotificationDatabaseReader;
class NtfyTransport;
class SQLiteDeliveryStore;
class ScopedFolderAccess;

class ForwardingEngine : public std::enable_shared_from_this<ForwardingEngine> {
public:
    // Run on the main executor and awaited there.
    using SnapshotCallback = std::function<void(EngineSnapshot)>;
    using StartCallback = std::function<bool()>;
    // Opens the Notification Center database at the path; throws NotificationDatabaseError.
    using ReaderFactory =
        std::function<std::unique_ptr<NotificationDatabaseReader>(const std::filesystem::path& databaseURL)>;

    // What the engine runs on and talks to. Empty members take their production values.
    struct Dependencies {
        // Where the callbacks run: the user interface's thread. Required.
        Executor mainExecutor;
        // Default: SystemClock.
        std::shared_ptr<const Clock> clock;
        // Holds the public-service publish record. Default: the file store in its default folder.
        std::shared_ptr<KeyValueStore> defaults;
        FileLocations locations = FileLocations::standard();
        // The transport's HTTPS session (tests trust their own certificate authority).
        HttpSessionConfiguration sessionConfiguration;
        // The host whose publishes follow the public-service rules. Default: publicNtfyHost.
        std::string publicHost;
        // Default: a NotificationDatabaseReader on the path.
        ReaderFactory openReader;
    };

    static constexpr const char* databaseFileName = "db";
    static constexpr std::int64_t maximumPendingCount = 1000;
    static constexpr double retentionInterval = 86400.0;
    static constexpr std::int32_t recordsPerCycle = 250;
    static constexpr std::int64_t batchSize = 20;
    static constexpr std::int64_t publicBatchSize = 1;
    static constexpr double leaseDuration = 60.0;
    static constexpr double publicSpacing = 5.0;
    static constexpr int reconnectLimit = 7;

    static std::shared_ptr<ForwardingEngine> make(Dependencies dependencies);

    explicit ForwardingEngine(Dependencies dependencies);
    virtual ~ForwardingEngine();
    ForwardingEngine(const ForwardingEngine&) = delete;
    ForwardingEngine& operator=(const ForwardingEngine&) = delete;

    // Ends the loop of an earlier start, sends a `starting` snapshot with everything reset, asks
    // shouldStart and, when it answers true and no later start or stop took over, starts the loop.
    virtual boost::asio::awaitable<void> start(RuntimeConfiguration configuration, bool skipExistingRecords,
                                               StartCallback shouldStart, SnapshotCallback onSnapshot);

    // Ends the loop, closes the outbox and the folder grant and sets the snapshot's state (every
    // other field keeps its value). The callback, when given, gets the snapshot in a main-thread
    // task nobody waits for.
    virtual boost::asio::awaitable<void> stop(EngineSnapshot::State setting, SnapshotCallback onSnapshot = {});

    // Closes the outbox and deletes its four files (queue and read position alike). Throws the
    // file system's error, or std::filesystem::filesystem_error when a file survived.
    virtual boost::asio::awaitable<void> discardDeliveryQueue();

    // Forgets the public-service publish record and zeroes its figures in the snapshot.
    virtual boost::asio::awaitable<void> resetPublicQuota();

    const Dependencies& dependencies() const { return m_dependencies; }

protected:
    // The loop of one start; runs on the actor, in the loop task only.
    virtual boost::asio::awaitable<void> run(RuntimeConfiguration configuration, bool skipExistingRecords,
                                             std::uint64_t generation, SnapshotCallback onSnapshot);

    // One forwarding cycle; runs on the actor. Throws what it cannot absorb.
    virtual boost::asio::awaitable<void> processCycle(NotificationDatabaseReader& reader,
                                                      SQLiteDeliveryStore& store, const std::string& sourceKey,
                                                      const DeliveryTransport& transport,
                                                      const RuntimeConfiguration& configuration,
                                                      const SnapshotCallback& onSnapshot);

    Executor actorExecutor() const { return m_actor.executor(); }

private:
    struct LoopTask;

    // The loop after its first check; CancellationError ends it.
    boost::asio::awaitable<void> runLoop(const RuntimeConfiguration& configuration, bool skipExistingRecords,
                                         std::uint64_t generation, const SnapshotCallback& onSnapshot);
    // Ends the loop for a failure that is not a reconnect: sets state and message and reports.
    boost::asio::awaitable<void> endLoop(const std::exception_ptr& failure, const SnapshotCallback& onSnapshot);
    boost::asio::awaitable<void> endLoop(EngineSnapshot::State state, std::string message,
                                         const SnapshotCallback& onSnapshot);
    // Hands a copy of the snapshot to the callback on the main executor and waits for it.
    boost::asio::awaitable<void> sendSnapshot(const SnapshotCallback& onSnapshot);
    // Waits for the loop of an earlier start or stop; false when a later one took over meanwhile.
    boost::asio::awaitable<bool> endCurrentLoop(std::uint64_t generation);
    // Reads the records after the stored position and queues those that pass, moving the position
    // past all of them in one transaction. False when the source has no stored position.
    bool takeInNewRecords(NotificationDatabaseReader& reader, SQLiteDeliveryStore& store, const std::string& sourceKey,
                          const RuntimeConfiguration& configuration);
    bool isCurrent(std::uint64_t generation) const { return m_lifecycleGeneration == generation; }
    bool isPublicService(const RuntimeConfiguration& configuration);

    Dependencies m_dependencies;
    // Destroyed last: the destructor has ended the loop by then.
    Actor m_actor;

    std::unique_ptr<LoopTask> m_loopTask;
    std::shared_ptr<ScopedFolderAccess> m_access;
    // Shared with the loop, which keeps its outbox open until it ends.
    std::shared_ptr<SQLiteDeliveryStore> m_deliveryStore;
    EngineSnapshot m_snapshot = EngineSnapshot::initial();
    std::optional<Date> m_nextPublicDeliveryAt;
    PublicNtfyQuotaStore m_publicNtfyQuotaStore;
    std::uint64_t m_lifecycleGeneration = 0;
    // The last host isPublicService() was asked about, and its answer.
    std::optional<std::pair<std::string, bool>> m_publicServiceAnswer;
};

} // namespace quillmark
