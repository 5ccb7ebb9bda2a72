#include "engine/ForwardingEngine.hpp"

#include "BuildConfiguration.hpp"
#include "delivery/DeliveryRetryPolicy.hpp"
#include "delivery/NtfyTransport.hpp"
#include "delivery/NtfyTransportError.hpp"
#include "delivery/PublicNtfyService.hpp"
#include "delivery/SQLiteDeliveryStore.hpp"
#include "engine/DiagnosticMessage.hpp"
#include "intake/NotificationCursorStartPolicy.hpp"
#include "intake/NotificationDatabaseReader.hpp"
#include "intake/NotificationPlistParser.hpp"
#include "intake/RuleEngine.hpp"
#include "intake/ScopedFolderAccess.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "intake/ScopedFolderPermissionError.hpp"
#include "intake/StoredCursor.hpp"
#include "platform/DateArithmetic.hpp"
#include "platform/FileKeyValueStore.hpp"
#include "platform/async/CallOn.hpp"
#include "platform/async/Cancellation.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/async/OneShotEvent.hpp"
#include "platform/async/SystemClock.hpp"
#include "platform/async/TaskHandle.hpp"
#include "text/Localization.hpp"
#include "text/UnicodeText.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <future>
#include <stdexcept>
#include <system_error>

namespace quillmark {

namespace asio = boost::asio;

using namespace std::chrono_literals;

// Holds the spawned loop until the next start, stop or destruction, so the task in it may already
// have finished by itself.
struct ForwardingEngine::LoopTask {
    TaskHandle<void> handle;
};

namespace {

// Searched for inside a lowercased identifier, so this text has to be lowercase to match.
constexpr std::string_view ownBundleIdentifier = QUILLMARK_BUNDLE_IDENTIFIER;
// Handed to the outbox for every requeued row, whatever the cause; the specific sentence goes into
// the snapshot instead.
constexpr const char* requeueError = "Delivery temporarily unavailable";
constexpr Clock::Duration pauseAfterCycle = 1s;
constexpr Clock::Duration firstReconnectWait = 1s;
constexpr Clock::Duration longestReconnectWait = 30s;

// Runs in the constructor's initializer list, so the gaps are filled before the quota store takes
// its key-value store from the result. The main executor has no fallback and its absence throws,
// because the start question and the snapshots are delivered there.
ForwardingEngine::Dependencies withProductionDefaults(ForwardingEngine::Dependencies dependencies) {
    if (!dependencies.mainExecutor) {
        throw std::invalid_argument("The forwarding engine needs a main executor.");
    }
    if (!dependencies.clock) {
        dependencies.clock = std::make_shared<SystemClock>();
    }
    if (!dependencies.defaults) {
        dependencies.defaults = std::make_shared<FileKeyValueStore>(FileKeyValueStore::defaultFolder());
    }
    if (dependencies.publicHost.empty()) {
        dependencies.publicHost = publicNtfyHost;
    }
    if (!dependencies.openReader) {
        dependencies.openReader = [](const std::filesystem::path& databaseURL) {
            return std::make_unique<NotificationDatabaseReader>(databaseURL);
        };
    }
    return dependencies;
}

std::string lowercased(std::string_view text) {
    std::string result;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(result);
    return result;
}

// The shortest text that reads back as the same double, always with a decimal point: plain digits
// for every date Notification Center writes, an exponent only far outside that range.
std::string deliveredDateText(double date) {
    // Large enough for both forms: within the plain range the shortest digits stay far below 64
    // characters, so the conversion cannot run out of room.
    char buffer[64];
    const double magnitude = std::fabs(date);
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, date,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (!std::isfinite(date) || text.find('.') != std::string::npos) {
        return text;
    }
    const auto exponent = text.find('e');
    // The point goes before an exponent if there is one: 5 becomes "5" and then "5.0", while 1e16
    // becomes "1e+16" and then "1.0e+16". A value such as 2.25 has its point already and returned
    // above.
    text.insert(exponent == std::string::npos ? text.size() : exponent, ".0");
    return text;
}

// Built from stored values alone, so reading the same record again gives the same key. The date
// keeps two records apart that carry the same id.
std::string deduplicationKey(const std::string& sourceKey, const NotificationDatabaseRecord& record) {
    return sourceKey + ":" + std::to_string(record.id) + ":" + deliveredDateText(record.deliveredDate);
}

// Runs the work on the main executor and waits until it has run there. A cancelled wait ends at
// once with CancellationError; the work still runs, on what it holds by value.
asio::awaitable<void> awaitOnMain(const Executor& main, std::function<void()> work) {
    // Both objects are shared with the posted work, because a cancelled wait destroys this frame
    // while the work may still be queued.
    auto finished = std::make_shared<OneShotEvent>();
    auto failure = std::make_shared<std::exception_ptr>();
    asio::post(main, [work = std::move(work), finished, failure] {
        try {
            // An exception leaving the handler would reach whoever runs the main executor; it is
            // stored and rethrown to the waiting coroutine instead.
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
        finished->set();
    });
    co_await finished->cancellableWait();
    if (*failure) {
        std::rethrow_exception(*failure);
    }
}

enum class FailureKind { cancellation, permission, database, other };

// The failure must not be null. Folder permission errors come out as `other`, and endLoop() tells
// them apart afterwards.
FailureKind kindOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return FailureKind::cancellation;
    } catch (const NotificationDatabaseError& error) {
        return NotificationDatabaseError::isPermissionFailure(error.code()) ? FailureKind::permission
                                                                            : FailureKind::database;
    } catch (...) {
        return FailureKind::other;
    }
}

bool isFolderPermissionError(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ScopedFolderPermissionError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// How a failed publish is answered: the row discarded, or requeued with the server's retry date.
struct PublishFailure {
    // Decides first: a permanent failure discards the row and the other two fields are not looked
    // at.
    bool permanent = false;
    // The row is requeued all the same; this merely keeps the failure out of the user's message.
    bool cancelled = false;
    std::optional<Date> retryAfter;
};

// An exception of unknown type counts as temporary, so its row is kept and tried again rather than
// lost. A retry date is taken over from HTTP status errors alone.
PublishFailure classifyPublish(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const NtfyTransportError& error) {
        if (error.isPermanent()) {
            return {true, false, std::nullopt};
        }
        return {false, false, error.kind() == NtfyTransportError::Kind::httpStatus ? error.retryAfter() : std::nullopt};
    } catch (const CancellationError&) {
        return {false, true, std::nullopt};
    } catch (...) {
        return {};
    }
}

// Publishes the row and marks it delivered; the failure of either, or nothing.
asio::awaitable<std::exception_ptr> publish(const DeliveryTransport& transport, SQLiteDeliveryStore& store,
                                            const OutboxMessage& message) {
    // Failures, cancellation included, are returned rather than thrown, so that processCycle() can
    // still discard or requeue the row it claimed.
    try {
        DeliveryEnvelope envelope{message.deduplicationKey, message.payload};
        const DeliveryReceipt receipt = co_await transport.deliver(std::move(envelope));
        static_cast<void>(receipt);
        // Runs once the transport has returned a receipt. If the marking itself throws, the caller
        // sees a failed publish and requeues the row, so a message can go out more than once under
        // the same key.
        store.markDelivered(message.id);
    } catch (...) {
        co_return std::current_exception();
    }
    co_return nullptr;
}

} // namespace

// The engine has to be owned by a shared pointer: without one weak_from_this() is empty, and the
// loop that start() spawns would return at once.
std::shared_ptr<ForwardingEngine> ForwardingEngine::make(Dependencies dependencies) {
    return std::make_shared<ForwardingEngine>(std::move(dependencies));
}

ForwardingEngine::ForwardingEngine(Dependencies dependencies)
    : m_dependencies(withProductionDefaults(std::move(dependencies))),
      m_publicNtfyQuotaStore(m_dependencies.defaults, publicNtfyQuotaKey) {}

ForwardingEngine::~ForwardingEngine() {
    // The loop runs on this object without owning it: it must have ended before anything here goes.
    if (m_loopTask && !m_loopTask->handle.isFinished()) {
        const TaskHandle<void> task = m_loopTask->handle;
        task.cancel();
        auto ended = std::make_shared<std::promise<void>>();
        auto waiter = [task, ended]() -> asio::awaitable<void> {
            co_await task.wait();
            ended->set_value();
        };
        asio::co_spawn(m_actor.executor(), std::move(waiter), asio::detached);
        // Blocks until the loop is gone, so the destructor must not run on the actor, where the
        // waiter itself has to run. Blocking the main thread is possible, because cancelling ends
        // the loop's wait for a callback there.
        ended->get_future().wait();
    }
    m_loopTask.reset();
    m_deliveryStore.reset();
    m_access.reset();
}

asio::awaitable<void> ForwardingEngine::sendSnapshot(const SnapshotCallback& onSnapshot) {
    if (!onSnapshot) {
        co_return;
    }
    // The snapshot is copied on the actor, so the callback reads its own copy while m_snapshot
    // goes on changing.
    std::function<void()> work = [onSnapshot, snapshot = m_snapshot] { onSnapshot(snapshot); };
    co_await awaitOnMain(m_dependencies.mainExecutor, std::move(work));
}

// The caller raises the generation first. False means a newer start or stop arrived during the
// wait and now owns the members. If a start with generation 4 and a stop with generation 5 both
// wait here, the start gets false and leaves the clearing to the stop.
asio::awaitable<bool> ForwardingEngine::endCurrentLoop(std::uint64_t generation) {
    if (m_loopTask) {
        // Copied, because a newer call may clear m_loopTask during the wait.
        const TaskHandle<void> task = m_loopTask->handle;
        task.cancel();
        co_await task.wait();
        if (!isCurrent(generation)) {
            co_return false;
        }
    }
    // The old loop's outbox connection and folder grant close here.
    m_loopTask.reset();
    m_deliveryStore.reset();
    m_access.reset();
    co_return true;
}

asio::awaitable<void> ForwardingEngine::start(RuntimeConfiguration configuration, bool skipExistingRecords,
                                              StartCallback shouldStart, SnapshotCallback onSnapshot) {
    // Held on the caller's side, so the engine is never released on its own actor.
    const auto keepAlive = weak_from_this().lock();
    // The reference captures rely on start() awaiting this body below, which keeps the parameters
    // alive in its frame.
    auto body = [this, &configuration, skipExistingRecords, &shouldStart, &onSnapshot]() -> asio::awaitable<void> {
        // Raised before the first wait, so an older start, stop or loop finds itself outdated at
        // its next check.
        const std::uint64_t generation = ++m_lifecycleGeneration;
        const bool proceed = co_await endCurrentLoop(generation);
        if (!proceed) {
            co_return;
        }
        // Drops the spacing between public publishes, but not the quota, whose count stays in its
        // own store across restarts of the loop.
        m_nextPublicDeliveryAt.reset();
        m_snapshot = EngineSnapshot::initial();
        m_snapshot.state = EngineSnapshot::State::starting;
        co_await sendSnapshot(onSnapshot);
        if (!isCurrent(generation)) {
            co_return;
        }
        // Shared for the same reason as in awaitOnMain(): the question may still run after a
        // cancelled wait. A missing callback counts as a refusal.
        auto answer = std::make_shared<bool>(false);
        std::function<void()> ask = [shouldStart, answer] { *answer = shouldStart && shouldStart(); };
        co_await awaitOnMain(m_dependencies.mainExecutor, std::move(ask));
        if (!isCurrent(generation) || !*answer) {
            // The model shows its own state; the engine's stays `starting`.
            co_return;
        }
        std::weak_ptr<ForwardingEngine> weakEngine = weak_from_this();
        // Configuration and callback are captured by value, because start() returns while the loop
        // goes on running.
        auto loop = [weakEngine, engine = this, configuration, skipExistingRecords, generation,
                     onSnapshot]() -> asio::awaitable<void> {
            // The engine is not kept alive by its loop; its destructor ends the loop first.
            if (weakEngine.expired()) {
                co_return;
            }
            co_await engine->run(configuration, skipExistingRecords, generation, onSnapshot);
        };
        m_loopTask = std::make_unique<LoopTask>(LoopTask{spawnTask(m_actor.executor(), std::move(loop))});
    };
    co_await callOn(m_actor.executor(), std::move(body));
}

asio::awaitable<void> ForwardingEngine::stop(EngineSnapshot::State setting, SnapshotCallback onSnapshot) {
    const auto keepAlive = weak_from_this().lock();
    auto body = [this, setting, &onSnapshot]() -> asio::awaitable<void> {
        const std::uint64_t generation = ++m_lifecycleGeneration;
        const bool proceed = co_await endCurrentLoop(generation);
        if (!proceed) {
            co_return;
        }
        // Changes the state alone; counts, dates and the last message stay as the ended loop left
        // them.
        m_snapshot.state = setting;
        // The loop has ended by now, so it cannot queue another snapshot behind this one.
        if (onSnapshot) {
            // Nobody waits for this one.
            asio::post(m_dependencies.mainExecutor, [onSnapshot, snapshot = m_snapshot] { onSnapshot(snapshot); });
        }
    };
    co_await callOn(m_actor.executor(), std::move(body));
}

asio::awaitable<void> ForwardingEngine::discardDeliveryQueue() {
    const auto keepAlive = weak_from_this().lock();
    auto body = [this]() -> asio::awaitable<void> {
        // Gives up the engine's share. A running loop holds its own, so the database closes here
        // only if the loop has ended; call stop() first.
        m_deliveryStore.reset();
        const std::string base = m_dependencies.locations.deliveryDatabaseURL.string();
        // The database and the side files SQLite may keep next to it. A journal or log left behind
        // could be applied to the next database created under the same name.
        constexpr std::array<const char*, 4> suffixes{"", "-wal", "-shm", "-journal"};
        for (const char* suffix : suffixes) {
            const std::filesystem::path path = base + suffix;
            // Looks at the entry itself, not at a link's target, so a dangling link is found and
            // removed too.
            if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
                std::filesystem::remove(path);
            }
        }
        // A second pass after all removals makes the call fail if one of the files is still there
        // or has come back.
        for (const char* suffix : suffixes) {
            const std::filesystem::path path = base + suffix;
            if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
                throw std::filesystem::filesystem_error("An outbox file survived its deletion", path,
                                                        std::make_error_code(std::errc::io_error));
            }
        }
        co_return;
    };
    co_await callOn(m_actor.executor(), std::move(body));
}

// Clears the stored count and its copy in the snapshot. Nothing is sent, so the callback sees the
// zeros with the next snapshot, and the wait before the next public publish stays in force.
asio::awaitable<void> ForwardingEngine::resetPublicQuota() {
    const auto keepAlive = weak_from_this().lock();
    auto body = [this]() -> asio::awaitable<void> {
        m_publicNtfyQuotaStore.reset();
        m_snapshot.publicNtfyPublishesLast24Hours = 0;
        m_snapshot.publicNtfyQuotaWarningLevel = DeliveryQuotaWarningLevel::normal;
        co_return;
    };
    co_await callOn(m_actor.executor(), std::move(body));
}

bool ForwardingEngine::isPublicService(const RuntimeConfiguration& configuration) {
    const auto& endpoint = configuration.endpoint;
    if (!endpoint.has_authority() || endpoint.host().empty()) {
        return false;
    }
    // Asked every cycle with the same host: the case mapping runs once per host.
    std::string host = endpoint.host();
    if (!m_publicServiceAnswer || m_publicServiceAnswer->first != host) {
        const bool answer = lowercased(host) == lowercased(m_dependencies.publicHost);
        m_publicServiceAnswer.emplace(std::move(host), answer);
    }
    return m_publicServiceAnswer->second;
}

// Sends a loop's last snapshot, after which the caller has to return. The outbox and the folder
// grant stay in their members until the next start or stop.
asio::awaitable<void> ForwardingEngine::endLoop(EngineSnapshot::State state, std::string message,
                                                const SnapshotCallback& onSnapshot) {
    m_snapshot.state = state;
    m_snapshot.diagnosticMessage = std::move(message);
    co_await sendSnapshot(onSnapshot);
}

// Picks the final state from the kind of failure, which must not be null.
asio::awaitable<void> ForwardingEngine::endLoop(const std::exception_ptr& failure,
                                                const SnapshotCallback& onSnapshot) {
    switch (kindOf(failure)) {
    case FailureKind::cancellation:
        // The stop or start that cancelled the loop sets the state.
        co_return;
    case FailureKind::permission:
        co_await endLoop(EngineSnapshot::State::needsPermission,
                         localized("Notification Center access needs to be authorized again."), onSnapshot);
        co_return;
    case FailureKind::database:
        co_await endLoop(
            EngineSnapshot::State::error,
            localized("Notification Center’s database stayed unavailable. Restart Quillmark or reauthorize access."),
            onSnapshot);
        co_return;
    case FailureKind::other:
        // A refused or outdated folder grant is no database error and so arrives here; it asks for
        // permission too, with the sentence chosen by diagnosticMessage().
        co_await endLoop(isFolderPermissionError(failure) ? EngineSnapshot::State::needsPermission
                                                          : EngineSnapshot::State::error,
                         diagnosticMessage(failure), onSnapshot);
        co_return;
    }
}

// Takes its arguments by value, so the references passed on to runLoop() point into this frame for
// as long as the loop lives.
asio::awaitable<void> ForwardingEngine::run(RuntimeConfiguration configuration, bool skipExistingRecords,
                                            std::uint64_t generation, SnapshotCallback onSnapshot) {
    try {
        // Cancellation surfaces here from waits outside runLoop()'s try blocks, such as a snapshot
        // being sent.
        co_await runLoop(configuration, skipExistingRecords, generation, onSnapshot);
    } catch (const CancellationError&) {
        // Ended quietly: the stopper sets the state.
    }
}

asio::awaitable<void> ForwardingEngine::runLoop(const RuntimeConfiguration& configuration, bool skipExistingRecords,
                                                std::uint64_t generation, const SnapshotCallback& onSnapshot) {
    const Clock& clock = *m_dependencies.clock;
    bool cancelled = co_await isCancelled();
    if (cancelled || !isCurrent(generation)) {
        co_return;
    }

    // Leaving this function destroys the transport, which invalidates its session: every way out
    // of the loop cancels what is still pending.
    std::unique_ptr<NtfyTransport> transport;
    std::shared_ptr<SQLiteDeliveryStore> store;
    std::filesystem::path databaseURL;
    std::exception_ptr failure;
    try {
        const ScopedFolderBookmarkPermission permission{m_dependencies.locations.expectedNotificationFolderURL};
        m_access = std::make_shared<ScopedFolderAccess>(permission.resolve(configuration.bookmarkData));
        m_deliveryStore = std::make_shared<SQLiteDeliveryStore>(m_dependencies.locations.deliveryDatabaseURL,
                                                                maximumPendingCount, retentionInterval);
        store = m_deliveryStore;
        databaseURL = m_access->directoryURL() / databaseFileName;
        NtfyTransportConfiguration transportConfiguration{
            configuration.endpoint, configuration.topic, configuration.authentication, 15.0, 3, {"computer"}};
        transport = std::make_unique<NtfyTransport>(std::move(transportConfiguration),
                                                    m_dependencies.sessionConfiguration, m_dependencies.clock);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing of the setup is a database failure: every error ends the loop.
        co_await endLoop(failure, onSnapshot);
        co_return;
    }
    cancelled = co_await isCancelled();
    if (cancelled || !isCurrent(generation)) {
        co_return;
    }

    int attempts = 0;
    Clock::Duration wait = firstReconnectWait;
    bool placed = false;
    std::unique_ptr<NotificationDatabaseReader> reader;
    // Opens the reader and reads the file: SQLite opens lazily, so only a read tells a database
    // that is still locked or corrupt. The first time, it places the read position after the
    // newest record unless a position is stored and kept.
    const auto openReader = [&] {
        reader.reset();
        reader = m_dependencies.openReader(databaseURL);
        const DatabaseCursor latest = reader->latestCursor();
        if (placed) {
            return;
        }
        const std::optional<StoredCursor> stored = store->cursor(notificationCenterSourceKey);
        const auto policy = skipExistingRecords ? NotificationCursorStartPolicy::skipExistingRecords
                                                : NotificationCursorStartPolicy::continueFromStoredCursor;
        const std::optional<DatabaseCursor> storedCursor =
            stored ? std::optional<DatabaseCursor>(stored->cursor) : std::nullopt;
        if (const auto initial = initialCursor(policy, storedCursor, latest)) {
            store->saveCursor(*initial, notificationCenterSourceKey, clock.now());
        }
        placed = true;
    };

    bool reconnecting = false;
    try {
        openReader();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (kindOf(failure) != FailureKind::database) {
            co_await endLoop(failure, onSnapshot);
            co_return;
        }
        reconnecting = true;
    } else {
        m_snapshot.state = EngineSnapshot::State::forwarding;
        m_snapshot.diagnosticMessage.reset();
        co_await sendSnapshot(onSnapshot);
    }

    while (true) {
        if (reconnecting) {
            while (true) {
                reader.reset();
                m_snapshot.state = EngineSnapshot::State::starting;
                m_snapshot.diagnosticMessage =
                    localized("Notification Center changed its database. Reconnecting automatically…");
                co_await sendSnapshot(onSnapshot);
                co_await clock.sleepFor(wait);
                wait = std::min(2 * wait, longestReconnectWait);
                ++attempts;
                cancelled = co_await isCancelled();
                if (cancelled || !isCurrent(generation)) {
                    co_return;
                }
                failure = nullptr;
                try {
                    openReader();
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!failure) {
                    break;
                }
                if (kindOf(failure) != FailureKind::database || attempts >= reconnectLimit) {
                    co_await endLoop(failure, onSnapshot);
                    co_return;
                }
            }
            reconnecting = false;
            m_snapshot.state = EngineSnapshot::State::forwarding;
            m_snapshot.diagnosticMessage.reset();
            co_await sendSnapshot(onSnapshot);
        }

        cancelled = co_await isCancelled();
        if (cancelled || !isCurrent(generation)) {
            co_return;
        }
        failure = nullptr;
        try {
            co_await processCycle(*reader, *store, notificationCenterSourceKey, *transport, configuration, onSnapshot);
            co_await clock.sleepFor(pauseAfterCycle);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (kindOf(failure) == FailureKind::database && attempts < reconnectLimit) {
                reconnecting = true;
                continue;
            }
            co_await endLoop(failure, onSnapshot);
            co_return;
        }
        attempts = 0;
        wait = firstReconnectWait;
        cancelled = co_await isCancelled();
        if (cancelled || !isCurrent(generation)) {
            co_return;
        }
    }
}

bool ForwardingEngine::takeInNewRecords(NotificationDatabaseReader& reader, SQLiteDeliveryStore& store,
                                        const std::string& sourceKey, const RuntimeConfiguration& configuration) {
    const Clock& clock = *m_dependencies.clock;
    const std::optional<StoredCursor> stored = store.cursor(sourceKey);
    if (!stored) {
        return false;
    }
    const std::vector<NotificationDatabaseRecord> records = reader.records(stored->cursor, recordsPerCycle);
    if (records.empty()) {
        return true;
    }
    const RuleEngine rules{{}, redactionPolicy(configuration.privacyMode)};
    std::vector<OutboxCandidate> candidates;
    for (const NotificationDatabaseRecord& record : records) {
        const std::string identifier = trimmingWhitespaceAndNewlines(record.identifier);
        if (!identifier.empty()) {
            m_snapshot.discoveredAppIdentifiers.insert(identifier);
        }
        const std::string folded = lowercased(identifier);
        if (folded.find(ownBundleIdentifier) != std::string::npos ||
            folded.find(ntfyClientAppIdentifier) != std::string::npos ||
            configuration.blockedAppIdentifiers.contains(identifier)) {
            continue;
        }
        const std::optional<NotificationPayload> payload = NotificationPlistParser::parse(record);
        if (!payload) {
            continue;
        }
        RuleEvaluation evaluation = rules.evaluate(identifier, *payload);
        if (evaluation.decision.kind != RuleDecision::Kind::forward) {
            continue;
        }
        candidates.push_back(OutboxCandidate{deduplicationKey(sourceKey, record), sourceKey, identifier,
                                             record.cursor(), std::move(evaluation.decision.payload), clock.now()});
    }
    // Dropped and unparsable records move the position too; they are never read again. It never
    // moves back, which would read everything after it once more.
    store.enqueue(candidates, std::max(stored->cursor, records.back().cursor()), sourceKey, clock.now());
    return true;
}

// Takes in new records first, then publishes rows until the batch limit, an empty claim, a cancel
// or a temporary failure ends the batch. The reader and the store may throw; runLoop() answers
// that.
asio::awaitable<void> ForwardingEngine::processCycle(NotificationDatabaseReader& reader, SQLiteDeliveryStore& store,
                                                     const std::string& sourceKey, const DeliveryTransport& transport,
                                                     const RuntimeConfiguration& configuration,
                                                     const SnapshotCallback& onSnapshot) {
    const Clock& clock = *m_dependencies.clock;

    if (!takeInNewRecords(reader, store, sourceKey, configuration)) {
        co_return;
    }

    // The public service: one publish per cycle, at least five seconds apart.
    const bool publicService = isPublicService(configuration);
    std::int64_t batchLimit = batchSize;
    if (publicService) {
        // Asked for in each cycle, because the rolling count can fall without a new publish.
        const DeliveryQuotaSnapshot quota = m_publicNtfyQuotaStore.snapshot(clock.now());
        m_snapshot.publicNtfyPublishesLast24Hours = quota.successfulPublishes;
        m_snapshot.publicNtfyQuotaWarningLevel = quota.warningLevel;
        // Too early to publish, but the records read above are already in the outbox. After a
        // publish at second 0, cycles before second 5 stop here with a fresh count and check time.
        if (m_nextPublicDeliveryAt && *m_nextPublicDeliveryAt > clock.now()) {
            m_snapshot.pendingCount = store.pendingCount();
            m_snapshot.lastCheckedAt = clock.now();
            co_await sendSnapshot(onSnapshot);
            co_return;
        }
        batchLimit = publicBatchSize;
    } else {
        m_snapshot.publicNtfyPublishesLast24Hours = 0;
        m_snapshot.publicNtfyQuotaWarningLevel = DeliveryQuotaWarningLevel::normal;
    }

    // Delivery.
    std::int64_t handled = 0;
    // Delivered and discarded rows count towards the limit; a requeued row ends the batch.
    while (handled < batchLimit) {
        // Checked before the claim, so a loop that is being stopped does not lease another row.
        const bool cancelled = co_await isCancelled();
        if (cancelled) {
            break;
        }
        // A claimed row has to be settled: publish() marks it delivered, or it is discarded or
        // requeued below.
        const std::optional<OutboxMessage> message = store.claimNext(clock.now(), leaseDuration);
        if (!message) {
            break;
        }
        const std::exception_ptr failure = co_await publish(transport, store, *message);
        // Taken after the publish, so spacing and retry dates count from its end, however long it
        // took.
        const Date now = clock.now();
        if (!failure) {
            ++m_snapshot.forwardedThisSession;
            m_snapshot.lastDeliveredAt = now;
            m_snapshot.diagnosticMessage.reset();
            if (publicService) {
                m_nextPublicDeliveryAt = addingSeconds(now, publicSpacing);
                const DeliveryQuotaSnapshot quota = m_publicNtfyQuotaStore.recordSuccessfulPublish(now);
                m_snapshot.publicNtfyPublishesLast24Hours = quota.successfulPublishes;
                m_snapshot.publicNtfyQuotaWarningLevel = quota.warningLevel;
            }
            ++handled;
            continue;
        }
        const PublishFailure outcome = classifyPublish(failure);
        if (outcome.permanent) {
            store.discard(message->id);
            m_snapshot.diagnosticMessage = diagnosticMessage(failure);
            if (publicService) {
                // A discarded row delays the next public publish like a delivered one, but adds
                // nothing to the quota, which counts successes.
                m_nextPublicDeliveryAt = addingSeconds(now, publicSpacing);
            }
            ++handled;
            continue;
        }
        // The last argument carries the public service's spacing into the retry date; other
        // servers pass zero.
        const Date availableAt = DeliveryRetryPolicy::nextAttemptDate(message->attemptCount, now, outcome.retryAfter,
                                                                      publicService ? publicSpacing : 0.0);
        // A publish cut short by a stop comes this way too, so its row returns to the queue
        // instead of staying claimed.
        store.requeue(message->id, availableAt, std::string(requeueError));
        if (publicService) {
            // Holds back the whole public queue until the failed row is due, not just that row.
            m_nextPublicDeliveryAt = availableAt;
        }
        // A publish cut short by a stop is no problem to show the user.
        if (!outcome.cancelled) {
            m_snapshot.diagnosticMessage = diagnosticMessage(failure);
        }
        // The remaining rows would go to the same server, so they wait for a later cycle.
        break;
    }

    // Counted after the batch, so the number includes rows just requeued; the snapshot goes out
    // even if nothing was published.
    m_snapshot.pendingCount = store.pendingCount();
    m_snapshot.lastCheckedAt = clock.now();
    co_await sendSnapshot(onSnapshot);
}

} // namespace quillmark
