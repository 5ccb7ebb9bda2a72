// Start-up, the engine refresh with its gates, the engine's callbacks and shutdown, against the
// scripted engine (the real one runs in the first-run and reset tests).
#include "delivery/KeychainStore.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "model/PreferencesStore.hpp"
#include "support/AppModelTestEnvironment.hpp"

#include <gtest/gtest.h>
#include <regex>

namespace quillmark {
namespace {

using State = EngineSnapshot::State;
using testing::AppModelTestEnvironment;

class AppModelEngineControl : public ::testing::Test {
protected:
    AppModelTestEnvironment environment;
    // Initialised from environment, so it has to stay declared after it. It shares the backend
    // with the models, which lets a test plant an item before a model is made and read back what
    // the model wrote.
    KeychainStore keychain{environment.keychain, "app.quillmark.tests"};

    // Everything a start needs: onboarding done, the test confirmed, the folder granted, resumed,
    // and the topic the test went to in the keyring.
    StoredPreferences ready() {
        keychain.saveString("qm-0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab", "ntfy-topic");
        StoredPreferences preferences = StoredPreferences::initial;
        preferences.onboardingComplete = true;
        preferences.successfulPhoneTest = true;
        preferences.isPaused = false;
        preferences.notificationFolderBookmark =
            ScopedFolderBookmarkPermission{environment.locations.expectedNotificationFolderURL}.makeBookmark(
                environment.locations.expectedNotificationFolderURL);
        return preferences;
    }

    // Call this before makeModel(). A model works on its own copy of the preferences, so a later
    // store() reaches only a model made afterwards.
    void store(const StoredPreferences& preferences) {
        PreferencesStore(environment.defaults, preferencesKey).save(preferences);
    }
    // Reads through a new PreferencesStore, so it shows what was really saved and not the copy
    // that the model holds.
    StoredPreferences stored() { return PreferencesStore(environment.defaults, preferencesKey).load(); }

    // Drives the coroutine to its end before returning, so a test can check the snapshot and the
    // engine's calls on the next line. Capturing by reference works for the same reason. With
    // discard left false, a discard can still come from a flag that is already set.
    void refresh(AppModel& model, bool discard = false) {
        environment.run([&]() -> boost::asio::awaitable<void> { co_await model.refreshEngine(discard); });
    }

    // The call list of this engine grows over the whole test, so an expected list also has to
    // contain the calls of earlier refreshes.
    testing::ScriptedForwardingEngine& engine() { return *environment.scriptedEngine; }

    // With no identifiers given, the snapshot changes the state without adding to the known apps.
    // Tests of the identifier list pass a set.
    static EngineSnapshot forwarding(std::set<std::string> discovered = {}) {
        EngineSnapshot snapshot = EngineSnapshot::initial();
        snapshot.state = State::forwarding;
        snapshot.discoveredAppIdentifiers = std::move(discovered);
        return snapshot;
    }
};

TEST_F(AppModelEngineControl, aFreshInstallationCreatesATopicAndStopsAtTheOnboardingGate) {
    const auto model = environment.makeModel();
    // regex_match has to cover the whole string, so the topic is exactly "qm-" and 60 lowercase
    // hex digits, 63 characters in all.
    EXPECT_TRUE(std::regex_match(model->topic(), std::regex("qm-[0-9a-f]{60}")));
    EXPECT_EQ(keychain.readString("ntfy-topic"), model->topic());
    EXPECT_EQ(model->preferences(), StoredPreferences::initial);
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_EQ(model->snapshot(), EngineSnapshot::initial());
    refresh(*model);
    EXPECT_EQ(model->snapshot().state, State::stopped);
    EXPECT_EQ(model->snapshot().diagnosticMessage, std::nullopt);
    // The engine is stopped even when a gate then ends the refresh, so the list holds "stop" and
    // is not empty.
    EXPECT_EQ(engine().calls, std::vector<std::string>{"stop"});
    // A second model reads the same topic back.
    EXPECT_EQ(environment.makeModel()->topic(), model->topic());
}

// The topic is settled while a model is constructed, so each step first changes the keychain and
// then makes a new model. The steps share one keychain and build on each other, so their order
// matters.
TEST_F(AppModelEngineControl, theTopicAtStartUp) {
    keychain.saveString("", "ntfy-topic");
    const auto replaced = environment.makeModel();
    EXPECT_TRUE(std::regex_match(replaced->topic(), std::regex("qm-[0-9a-f]{60}"))) << "an empty item is replaced";
    EXPECT_EQ(keychain.readString("ntfy-topic"), replaced->topic());

    // The bytes 0xff and 0xfe cannot occur in UTF-8, so this item cannot be read as text, and a
    // new topic takes its place.
    keychain.saveData(std::vector<std::uint8_t>{0xff, 0xfe}, "ntfy-topic");
    EXPECT_NE(environment.makeModel()->topic().find("qm-"), std::string::npos) << "bytes that are not UTF-8";

    // A stored text that is not empty is taken over without a check of its form. A malformed one
    // is only reported by a refresh, as the "malformed topic" row below shows.
    keychain.saveString("kept-as-it-is", "ntfy-topic");
    EXPECT_EQ(environment.makeModel()->topic(), "kept-as-it-is");

    // A failing read is not treated like a missing item. Were a new topic made here, a phone
    // subscribed to the stored one would stop receiving, so the model stays without a topic and
    // says so.
    environment.memoryKeychain->setFailure(InMemoryKeychainBackend::Operation::copyData, keychainStatus::locked);
    const auto failed = environment.makeModel();
    EXPECT_EQ(failed->topic(), "");
    EXPECT_EQ(failed->notice(), "A secure phone topic could not be created. Check Keychain Access and try again.");
    environment.memoryKeychain->clearFailures();

    // The item has to go first: with "kept-as-it-is" still stored, the model would simply read it
    // and never reach the failing add. A topic that could not be saved is not used either, so it
    // stays empty.
    keychain.remove("ntfy-topic");
    environment.memoryKeychain->setFailure(InMemoryKeychainBackend::Operation::add, keychainStatus::locked);
    const auto unsaved = environment.makeModel();
    EXPECT_EQ(unsaved->topic(), "");
    EXPECT_TRUE(unsaved->notice().has_value());
    environment.memoryKeychain->clearFailures();

    // Without a topic every refresh stops at the configuration gate.
    store(ready());
    // The failing read is needed only while the model is constructed; without it the model would
    // create a topic. It is cleared before the refresh, so the error checked below comes from the
    // empty topic the model kept and not from the keychain.
    environment.memoryKeychain->setFailure(InMemoryKeychainBackend::Operation::copyData, keychainStatus::locked);
    const auto model = environment.makeModel();
    environment.memoryKeychain->clearFailures();
    ASSERT_EQ(model->topic(), "");
    refresh(*model);
    EXPECT_EQ(model->snapshot().state, State::error);
    EXPECT_EQ(model->snapshot().diagnosticMessage, "The ntfy topic is invalid.");
}

TEST_F(AppModelEngineControl, aTopicMadeAtStartUpNeedsANewPhoneTest) {
    // Confirmed and forwarding, but the keyring lost the topic item.
    store(ready());
    keychain.remove("ntfy-topic");
    const auto model = environment.makeModel();
    EXPECT_TRUE(std::regex_match(model->topic(), std::regex("qm-[0-9a-f]{60}")));
    EXPECT_EQ(model->notice(), "Topic rotated. Subscribe your iPhone to the new link, then send a test.");
    EXPECT_FALSE(model->preferences().successfulPhoneTest);
    EXPECT_TRUE(model->preferences().isPaused);
    EXPECT_EQ(model->preferences().discardQueuedContentOnNextStart, true);
    EXPECT_TRUE(model->preferences().onboardingComplete);
    EXPECT_EQ(stored(), model->preferences());
    refresh(*model);
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"stop", "discard"}));
    EXPECT_EQ(model->snapshot().state, State::stopped);
    EXPECT_EQ(model->snapshot().diagnosticMessage, "Confirm the phone test before forwarding.");

    // The next launch finds the topic and leaves the settings as they are.
    const StoredPreferences settled = stored();
    const auto next = environment.makeModel();
    EXPECT_EQ(next->topic(), model->topic());
    EXPECT_EQ(next->notice(), std::nullopt);
    EXPECT_EQ(next->preferences(), settled);
}

// One row of the gate table. arrange starts from preferences that would pass and a valid topic,
// and breaks them in place; state and message are what the snapshot must show afterwards. A
// message of nullopt means that the state has to stand without any text.
struct GateCase {
    const char* name;
    std::function<void(StoredPreferences&, KeychainStore&)> arrange;
    State state;
    std::optional<std::string> message;
};

// Rows with two faults fix the order of the gates, because only the first one may show: the phone
// test comes before the folder, the folder before the pause, and the pause before the server
// address. Moving a gate in refreshEngine() changes which row fails.
TEST_F(AppModelEngineControl, theFirstGateThatHoldsEndsTheRefresh) {
    const GateCase cases[] = {
        {"onboarding incomplete", [](StoredPreferences& p, KeychainStore&) { p.onboardingComplete = false; },
         State::stopped, std::nullopt},
        {"phone test not confirmed, folder missing too",
         [](StoredPreferences& p, KeychainStore&) {
             // Both faults hold here. Had the folder been looked at first, the state would be
             // needsPermission and there would be no message.
             p.successfulPhoneTest = false;
             p.notificationFolderBookmark.reset();
         },
         State::stopped, "Confirm the phone test before forwarding."},
        {"no folder grant, paused too",
         [](StoredPreferences& p, KeychainStore&) {
             // The missing grant has to win over the pause; otherwise the state would be paused
             // and the missing folder would stay hidden until the user resumes.
             p.notificationFolderBookmark.reset();
             p.isPaused = true;
         },
         State::needsPermission, std::nullopt},
        {"paused, address invalid too",
         [](StoredPreferences& p, KeychainStore&) {
             // An invalid address is no error while paused: the pause ends the refresh before the
             // endpoint is looked at, so the message stays empty.
             p.isPaused = true;
             p.endpoint = "http://ntfy.sh";
         },
         State::paused, std::nullopt},
        {"address not HTTPS", [](StoredPreferences& p, KeychainStore&) { p.endpoint = "http://ntfy.sh"; },
         State::error, "The ntfy server address is invalid."},
        {"address with a query", [](StoredPreferences& p, KeychainStore&) { p.endpoint = "https://ntfy.sh/?a=1"; },
         State::error, "The ntfy server address is invalid."},
        {"malformed topic", [](StoredPreferences&, KeychainStore& k) { k.saveString("not a topic", "ntfy-topic"); },
         State::error, "The ntfy topic is invalid."},
        {"bearer without a token",
         [](StoredPreferences& p, KeychainStore&) { p.authenticationMode = AuthenticationMode::bearer; },
         State::error, "The test could not be delivered. Check the connection settings and try again."},
        {"basic with an empty password",
         [](StoredPreferences& p, KeychainStore& k) {
             // The mode is kept in the preferences but the password in the keychain, which is why
             // arrange is handed both.
             p.authenticationMode = AuthenticationMode::basic;
             k.saveString("", "ntfy-basic-password");
         },
         State::error, "The test could not be delivered. Check the connection settings and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own environment, so a keychain item or an engine call of one row
        // cannot influence the next. The fixture's engine takes no part in this test.
        AppModelTestEnvironment local;
        KeychainStore localKeychain(local.keychain, "app.quillmark.tests");
        // A well-formed topic, "qm-" and 60 hex digits. It is saved before arrange runs, so that
        // the row with the malformed topic can overwrite it.
        localKeychain.saveString("qm-0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab", "ntfy-topic");
        StoredPreferences preferences = ready();
        c.arrange(preferences, localKeychain);
        PreferencesStore(local.defaults, preferencesKey).save(preferences);
        const auto model = local.makeModel();
        local.run([&]() -> boost::asio::awaitable<void> { co_await model->refreshEngine(false); });
        EXPECT_EQ(model->snapshot().state, c.state);
        EXPECT_EQ(model->snapshot().diagnosticMessage, c.message);
        // Only starts are counted, because a refresh that ends at a gate still stops the engine.
        EXPECT_EQ(local.scriptedEngine->count("start"), 0u);
    }
}

// The failure is limited to the token's item and set after the model was made, so the topic is
// already there. The error showing up in the refresh proves that the secret is read at that point.
// Its text differs from the one for a missing token, which the table above covers.
TEST_F(AppModelEngineControl, aKeychainFailureOnTheSecretIsTheKeychainText) {
    StoredPreferences preferences = ready();
    preferences.authenticationMode = AuthenticationMode::bearer;
    store(preferences);
    const auto model = environment.makeModel();
    environment.memoryKeychain->setFailure(InMemoryKeychainBackend::Operation::copyData, keychainStatus::locked,
                                           "ntfy-bearer-token");
    refresh(*model);
    EXPECT_EQ(model->snapshot().state, State::error);
    EXPECT_EQ(model->snapshot().diagnosticMessage, "The ntfy credential could not be read from Keychain.");
}

TEST_F(AppModelEngineControl, withNoGateTheEngineStartsWithTheConfiguration) {
    StoredPreferences preferences = ready();
    preferences.endpoint = "HTTPS://ntfy.example.com:8443/base";
    preferences.authenticationMode = AuthenticationMode::basic;
    preferences.authenticationUsername = "ann";
    preferences.privacyMode = PrivacyMode::generic;
    preferences.blockedAppIdentifiers = {"com.example.a", "com.example.b"};
    store(preferences);
    keychain.saveString("pass word ", "ntfy-basic-password");
    const auto model = environment.makeModel();
    refresh(*model);
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"stop", "start"}));
    ASSERT_EQ(engine().starts.size(), 1u);
    const auto& start = engine().starts.front();
    EXPECT_TRUE(start.loopStarted);
    EXPECT_FALSE(start.skipExistingRecords);
    EXPECT_EQ(start.configuration.endpoint.buffer(), "HTTPS://ntfy.example.com:8443/base");
    EXPECT_EQ(start.configuration.topic, model->topic());
    EXPECT_EQ(start.configuration.authentication, NtfyAuthentication::basic("ann", "pass word "));
    EXPECT_EQ(start.configuration.bookmarkData, *preferences.notificationFolderBookmark);
    EXPECT_EQ(start.configuration.privacyMode, PrivacyMode::generic);
    EXPECT_EQ(start.configuration.blockedAppIdentifiers, (std::set<std::string>{"com.example.a", "com.example.b"}));
    // The engine's starting snapshot reached the model.
    EXPECT_EQ(model->snapshot().state, State::starting);
    EXPECT_EQ(model->statusTitle(), "Starting…");

    const auto transport = environment.run([&]() -> boost::asio::awaitable<NtfyTransportConfiguration> {
        co_return co_await model->makeTransportConfiguration();
    });
    EXPECT_EQ(transport.timeout, 15.0);
    EXPECT_EQ(transport.priority, 3);
    EXPECT_EQ(transport.tags, std::vector<std::string>{"computer"});
}

// Each refresh raises the generation and then waits for the engine to stop. Once it continues, a
// refresh that finds a newer generation gives up, so two overlapping refreshes lead to one start
// and not two.
TEST_F(AppModelEngineControl, twoRefreshesBackToBackOnlyTheSecondEvaluatesTheGates) {
    store(ready());
    const auto model = environment.makeModel();
    // Holds stop() until the event is set. Without it the first refresh could run to its start
    // before the second began, and nothing would overlap.
    engine().stopGate = std::make_shared<OneShotEvent>();
    auto first = spawnTask(environment.context.get_executor(),
                           [model]() -> boost::asio::awaitable<void> { co_await model->refreshEngine(false); });
    auto second = spawnTask(environment.context.get_executor(),
                            [model]() -> boost::asio::awaitable<void> { co_await model->refreshEngine(false); });
    // Two recorded stops mean that both refreshes are waiting inside stop(). Opening the gate
    // earlier would not prove anything about the overlap.
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return engine().count("stop") == 2; }));
    engine().stopGate->set();
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return first.isFinished() && second.isFinished(); }));
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"stop", "stop", "start"}));
    EXPECT_EQ(engine().starts.size(), 1u);
    EXPECT_TRUE(engine().starts.front().loopStarted);
}

TEST_F(AppModelEngineControl, aDiscardOwedByAnEarlierProcessIsPerformedAtLaunch) {
    StoredPreferences preferences = ready();
    // refresh() below passes discard as false, so the "discard" in the call list can come only
    // from this saved flag. It runs between stop and start, so the new run does not see the old
    // queue.
    preferences.discardQueuedContentOnNextStart = true;
    store(preferences);
    const auto model = environment.makeModel();
    refresh(*model);
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"stop", "discard", "start"}));
    EXPECT_EQ(model->preferences().discardQueuedContentOnNextStart, false);
    EXPECT_EQ(stored().discardQueuedContentOnNextStart, false);
    EXPECT_FALSE(model->pendingQueueDiscard());
}

TEST_F(AppModelEngineControl, aFailedDiscardKeepsBothFlagsAndTheNextRefreshRetries) {
    store(ready());
    const auto model = environment.makeModel();
    engine().failDiscard = true;
    // The discard fails, so the refresh ends before the start: forwarding on with the old queue
    // could send content that the user wanted gone.
    refresh(*model, true);
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"stop", "discard"}));
    EXPECT_EQ(model->snapshot().state, State::error);
    EXPECT_EQ(model->snapshot().diagnosticMessage,
              "Forwarding stayed stopped because old queued content could not be removed.");
    EXPECT_EQ(model->notice(), "The privacy-sensitive queue could not be cleared, so forwarding stayed stopped.");
    EXPECT_TRUE(model->pendingQueueDiscard());
    // The saved flag is what survives a restart; a later process would find it and perform the
    // discard at its first refresh.
    EXPECT_EQ(stored().discardQueuedContentOnNextStart, true);

    engine().failDiscard = false;
    // No discard is asked for this time. It is repeated because the failed one is still owed, and
    // both flags fall once it succeeds.
    refresh(*model, false);
    // The first two entries belong to the failed refresh, the last three to the retry.
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"stop", "discard", "stop", "discard", "start"}));
    EXPECT_FALSE(model->pendingQueueDiscard());
    EXPECT_EQ(stored().discardQueuedContentOnNextStart, false);
}

TEST_F(AppModelEngineControl, snapshotsOfOlderGenerationsAreIgnored) {
    store(ready());
    const auto model = environment.makeModel();
    refresh(*model);
    // Copied before the second refresh so that the first run's callback can still be called after
    // a newer run has replaced it.
    const auto oldRun = engine().starts.back().onSnapshot;
    refresh(*model);
    ASSERT_EQ(engine().starts.size(), 2u);
    engine().sendSnapshot(forwarding());
    EXPECT_EQ(model->snapshot().state, State::forwarding);
    // Carries both an error state and a new identifier, so the checks below cover the snapshot and
    // the saved list of known apps: a late callback may change neither.
    EngineSnapshot stale = forwarding({"com.example.stale"});
    stale.state = State::error;
    oldRun(stale);
    EXPECT_EQ(model->snapshot().state, State::forwarding);
    EXPECT_TRUE(model->preferences().knownAppIdentifiers.empty());
    // An older start's callback refuses to start its loop.
    EXPECT_FALSE(model->shouldStartEngine(model->engineRefreshGeneration() - 1));
    EXPECT_TRUE(model->shouldStartEngine(model->engineRefreshGeneration()));
}

TEST_F(AppModelEngineControl, afterShutdownEveryRefreshEndsAtTheFirstGate) {
    store(ready());
    const auto model = environment.makeModel();
    refresh(*model);
    const auto generation = model->engineRefreshGeneration();
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->shutdown(); });
    EXPECT_TRUE(model->isShuttingDown());
    EXPECT_TRUE(model->engineStartsSuppressed());
    EXPECT_FALSE(model->shouldStartEngine(model->engineRefreshGeneration()));
    // Shutdown raises the generation too, so callbacks and refreshes begun under the earlier one
    // no longer count.
    EXPECT_GT(model->engineRefreshGeneration(), generation);
    // Asks for a discard on purpose. The gate prevents only the start; stopping and discarding
    // still take place before it.
    refresh(*model, true);
    EXPECT_EQ(model->snapshot().state, State::stopped);
    EXPECT_EQ(engine().count("start"), 1u);
    // Nothing was discarded for the shutdown itself.
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"stop", "start", "stop", "stop", "discard"}));
}

// The flag has to outlive a start that never gets as far as forwarding; cleared too early, the
// next start would forward the notifications that were to be skipped.
TEST_F(AppModelEngineControl, theSkipFlagIsClearedOnlyByAForwardingSnapshotOfASkippingStart) {
    StoredPreferences preferences = ready();
    preferences.skipExistingNotificationsOnNextStart = true;
    store(preferences);
    const auto model = environment.makeModel();
    refresh(*model);
    ASSERT_TRUE(engine().starts.back().skipExistingRecords);
    EXPECT_EQ(model->preferences().skipExistingNotificationsOnNextStart, true) << "the starting snapshot";
    EngineSnapshot reconnecting = forwarding();
    // Everything but the state equals a forwarding snapshot, so the state alone decides that the
    // flag stays.
    reconnecting.state = State::starting;
    engine().sendSnapshot(reconnecting);
    EXPECT_EQ(model->preferences().skipExistingNotificationsOnNextStart, true);
    engine().sendSnapshot(forwarding());
    EXPECT_EQ(model->preferences().skipExistingNotificationsOnNextStart, false);
    EXPECT_EQ(stored().skipExistingNotificationsOnNextStart, false);

    // A start without skipping leaves a flag set later alone.
    model->applyEngineSnapshot(forwarding(), model->engineRefreshGeneration(), false);
    EXPECT_EQ(model->preferences().skipExistingNotificationsOnNextStart, false);
    // The first model's flag is already cleared, so a second model is made with the flag set.
    StoredPreferences again = ready();
    again.skipExistingNotificationsOnNextStart = true;
    store(again);
    const auto other = environment.makeModel();
    // Applied directly with false as the last argument, because a refresh with this flag set would
    // make a skipping start and the case could not be reached.
    other->applyEngineSnapshot(forwarding(), other->engineRefreshGeneration(), false);
    EXPECT_EQ(other->preferences().skipExistingNotificationsOnNextStart, true);
}

TEST_F(AppModelEngineControl, knownIdentifiersAreSavedOnlyWhenTheUnionGrows) {
    StoredPreferences preferences = ready();
    preferences.knownAppIdentifiers = {"com.example.mail"};
    store(preferences);
    const auto model = environment.makeModel();
    refresh(*model);
    // Counting begins after the refresh, so the notifications of the start are not included.
    int notifications = 0;
    const auto subscription = model->subscribe([&] { ++notifications; });

    environment.defaults->removeValue(preferencesKey);  // a save would write it again
    // The only identifier is already known, so the union equals the saved list. The removed value
    // staying absent shows that nothing was written.
    engine().sendSnapshot(forwarding({"com.example.mail"}));
    EXPECT_EQ(notifications, 1) << "the snapshot only";
    EXPECT_FALSE(environment.defaults->data(preferencesKey).has_value());

    // Given in no particular order; the list is kept sorted, and "com.example.mail" appears once
    // although it was known before.
    engine().sendSnapshot(forwarding({"com.example.mail", "com.example.chat", "com.example.alpha"}));
    EXPECT_EQ(model->preferences().knownAppIdentifiers,
              (std::vector<std::string>{"com.example.alpha", "com.example.chat", "com.example.mail"}));
    EXPECT_EQ(stored().knownAppIdentifiers, model->preferences().knownAppIdentifiers);
    // One notification from the earlier snapshot plus three from this one makes 4.
    EXPECT_EQ(notifications, 4) << "the snapshot, the change of the preferences and the save";
    EXPECT_EQ(model->appIdentifierChoices(), model->preferences().knownAppIdentifiers);
}

// An observer that reads the model inside its callback still gets the old value. Code that needs
// the new one has to read it after the callback has returned.
TEST_F(AppModelEngineControl, observersAreToldBeforeAChangeTakesEffect) {
    const auto model = environment.makeModel();
    std::vector<std::optional<std::string>> seen;
    auto subscription = model->subscribe([&] { seen.push_back(model->notice()); });
    // Onboarding cannot be completed on a fresh installation, so this call changes only the notice
    // and gives exactly one notification.
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->completeOnboarding(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front(), std::nullopt) << "told before the notice was set";
    EXPECT_TRUE(model->notice().has_value());
    subscription.cancel();
    model->dismissNotice();
    // The notice did change, but the cancelled observer was not called, so the count stays at 1.
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(model->notice(), std::nullopt);
}

} // namespace
} // namespace quillmark
