// Resetting the setup: on the real engine while it forwards, and the two failures with the
// scripted engine and a keyring that fails a chosen deletion.
#include "delivery/KeychainStore.hpp"
#include "delivery/PublicNtfyQuotaStore.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "model/PreferencesStore.hpp"
#include "platform/async/SystemClock.hpp"
#include "support/AppModelTestEnvironment.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/NotificationDatabaseBuilder.hpp"

#include <gtest/gtest.h>
#include <regex>

namespace quillmark {
namespace {

using State = EngineSnapshot::State;
using testing::AppModelTestEnvironment;

// It has the same form as a generated topic, 60 hexadecimal digits after the prefix. The pattern
// alone therefore cannot tell old from new, and the reset test compares the two values as well.
const std::string oldTopic = "qm-0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab";

// Preferences that pass the onboarding gate, so a refresh starts the engine. The bookmark is made
// for this environment's own folder, which is why the environment is a parameter.
StoredPreferences readyPreferences(const AppModelTestEnvironment& environment, const std::string& endpoint) {
    StoredPreferences preferences = StoredPreferences::initial;
    preferences.onboardingComplete = true;
    preferences.successfulPhoneTest = true;
    preferences.isPaused = false;
    preferences.endpoint = endpoint;
    // Bearer mode makes the stored token show up in the Authorization header and leaves the stored
    // password without a use.
    preferences.authenticationMode = AuthenticationMode::bearer;
    preferences.knownAppIdentifiers = {"com.example.mail"};
    preferences.notificationFolderBookmark =
        ScopedFolderBookmarkPermission{environment.locations.expectedNotificationFolderURL}.makeBookmark(
            environment.locations.expectedNotificationFolderURL);
    return preferences;
}

// Fills all three accounts, including a password that bearer mode does not use. A reset has to
// clear every account, not just those of the current mode, and the failure tests count on three
// items.
void storeSecrets(KeychainStore& keychain) {
    keychain.saveString(oldTopic, "ntfy-topic");
    keychain.saveString("tk_secret", "ntfy-bearer-token");
    keychain.saveString("stray password", "ntfy-basic-password");
}

// Runs the reset to its end, so the checks after it see the final state. A test that needs to look
// into a running reset must spawn it instead.
void reset(AppModelTestEnvironment& environment, AppModel& model) {
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model.resetSetup(); });
}

// Forwards one real notification first, so that the queue database, the quota entry and the
// secrets all exist, and then checks that the reset removes each of them from storage and from the
// model.
TEST(AppModelReset, whileForwardingEverythingGoesAndSetupStartsAgain) {
    testing::TestCertificateAuthority authority;
    testing::HttpsTestServer server(authority);
    server.setDefaultResponse(testing::TestResponse::json(200, R"({"id":"ok"})"));
    AppModelTestEnvironment environment;
    environment.sessionConfiguration.trustedCertificatesPEM = authority.certificatePEM();
    environment.engineClock = std::make_shared<SystemClock>();
    environment.publicHost = "127.0.0.1";  // so the server's publishes are counted
    environment.useRealEngine();
    KeychainStore keychain(environment.keychain, "app.quillmark.tests");
    // Secrets and preferences are stored before the model is made, because it takes its topic and
    // settings from them at start-up.
    storeSecrets(keychain);
    PreferencesStore(environment.defaults, preferencesKey)
        .save(readyPreferences(environment, "https://127.0.0.1:" + std::to_string(server.port())));
    testing::NotificationDatabaseBuilder database(environment.locations.expectedNotificationFolderURL);
    const auto model = environment.makeModel();

    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->refreshEngine(false); });
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return model->snapshot().state == State::forwarding; }))
        << model->snapshot().diagnosticMessage.value_or("");
    database.insertNotification("com.example.chat", {"com.example.chat", "Hello", std::nullopt, "there"},
                                testing::notificationCenterTime(std::chrono::system_clock::now()));
    // Waiting for the counted publish, not just for the request, makes sure that the quota has
    // been recorded before the reset.
    ASSERT_TRUE(testing::runUntil(environment.context,
                                  [&] { return model->snapshot().publicNtfyPublishesLast24Hours == 1; }));
    EXPECT_EQ(server.requests().front().header("Authorization"), "Bearer tk_secret");
    // Without these two preconditions the checks for absence after the reset would pass even if
    // there had been nothing to remove.
    ASSERT_TRUE(std::filesystem::exists(environment.locations.deliveryDatabaseURL));
    ASSERT_TRUE(environment.defaults->data(publicNtfyQuotaKey).has_value());

    reset(environment, *model);

    // The empty suffix is the database itself. SQLite can hold recent writes in the companion
    // files, so removing the main file alone could leave notification content on disk.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(std::filesystem::exists(environment.locations.deliveryDatabaseURL.string() + suffix)) << suffix;
    }
    EXPECT_FALSE(environment.defaults->data(publicNtfyQuotaKey).has_value());
    // The stored entry is gone altogether, not overwritten with the initial values that the model
    // now shows.
    EXPECT_FALSE(environment.defaults->data(preferencesKey).has_value());
    EXPECT_EQ(keychain.readString("ntfy-bearer-token"), std::nullopt);
    EXPECT_EQ(keychain.readString("ntfy-basic-password"), std::nullopt);
    // Three items went in; the token and the password are gone and the topic was replaced, which
    // leaves one.
    EXPECT_EQ(environment.memoryKeychain->itemCount(), 1u) << "only the new topic";
    EXPECT_TRUE(std::regex_match(model->topic(), std::regex("qm-[0-9a-f]{60}")));
    EXPECT_NE(model->topic(), oldTopic);
    EXPECT_EQ(keychain.readString("ntfy-topic"), model->topic());
    EXPECT_EQ(model->preferences(), StoredPreferences::initial);
    EXPECT_EQ(model->snapshot(), EngineSnapshot::initial());
    EXPECT_FALSE(model->testSendAwaitingConfirmation());
    EXPECT_EQ(model->notice(), "Setup, ntfy secrets, and queued notifications were removed.");
    EXPECT_EQ(environment.mainWindow->shown, 1);
    EXPECT_EQ(model->statusTitle(), "Setup required");
    EXPECT_FALSE(model->engineStartsSuppressed());
    // A new store object reads the persisted data, so the zero does not come from a count held in
    // memory.
    EXPECT_EQ(PublicNtfyQuotaStore(environment.defaults, publicNtfyQuotaKey)
                  .snapshot(std::chrono::system_clock::now())
                  .successfulPublishes,
              0);

    // The engine stays stopped: the next refresh ends at the onboarding gate.
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->refreshEngine(false); });
    EXPECT_EQ(model->snapshot().state, State::stopped);
    // Ending at the gate also means that the refresh does not create the queue database again.
    EXPECT_FALSE(std::filesystem::exists(environment.locations.deliveryDatabaseURL));
}

// Holds a fully set up model on the scripted engine, whose recorded calls show how far a reset
// got. The order under test is stop, discard the queue, reset the public quota, delete the secrets
// and then clear the settings; a failure leaves everything after it untouched.
class AppModelResetFailure : public ::testing::Test {
protected:
    AppModelTestEnvironment environment;
    // Declared after the environment because its initializer uses the environment's keychain, and
    // members are constructed in the order of their declaration.
    KeychainStore keychain{environment.keychain, "app.quillmark.tests"};
    std::shared_ptr<AppModel> model;
    // Kept as the expected value for tests in which the settings must survive.
    StoredPreferences preferences;

    void SetUp() override {
        storeSecrets(keychain);
        preferences = readyPreferences(environment, "https://ntfy.example.com");
        PreferencesStore(environment.defaults, preferencesKey).save(preferences);
        model = environment.makeModel();
        environment.run([&]() -> boost::asio::awaitable<void> { co_await model->refreshEngine(false); });
        // Drops the calls made by the refresh above, so a test's list begins with those of its own
        // reset.
        environment.scriptedEngine->calls.clear();
    }
};

TEST_F(AppModelResetFailure, aQueueThatCannotBeDeletedLeavesSettingsAndSecrets) {
    environment.scriptedEngine->failDiscard = true;
    reset(environment, *model);
    // The engine stops before its queue is discarded. The list ends there, so the quota was not
    // reset after the failure.
    EXPECT_EQ(environment.scriptedEngine->calls, (std::vector<std::string>{"stop", "discard"}));
    EXPECT_EQ(model->snapshot().state, State::error);
    EXPECT_EQ(model->snapshot().diagnosticMessage,
              "Forwarding stayed stopped because queued content could not be removed.");
    EXPECT_EQ(model->notice(), "Reset stopped because queued notification content could not be removed.");
    // Starts are held back during a reset; a failed one has to lift that too, or the refresh at
    // the end of this test could not start the engine.
    EXPECT_FALSE(model->engineStartsSuppressed());
    EXPECT_EQ(model->preferences(), preferences);
    // Read through a new store, this compares the saved settings, while the line before compares
    // the model's copy.
    EXPECT_EQ(PreferencesStore(environment.defaults, preferencesKey).load(), preferences);
    EXPECT_EQ(model->topic(), oldTopic);
    EXPECT_EQ(environment.memoryKeychain->itemCount(), 3u);
    EXPECT_EQ(environment.mainWindow->shown, 0);

    // No pending deletion was left: a later refresh starts normally.
    environment.scriptedEngine->calls.clear();
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->refreshEngine(false); });
    // A refresh always begins with a stop, even when the engine is already stopped.
    EXPECT_EQ(environment.scriptedEngine->calls, (std::vector<std::string>{"stop", "start"}));
}

TEST_F(AppModelResetFailure, aSecretThatCannotBeDeletedStopsAfterTheQueueAndTheQuota) {
    // The failure is tied to one account, so the deletion of the topic before it still succeeds.
    environment.memoryKeychain->setFailure(InMemoryKeychainBackend::Operation::remove, keychainStatus::locked,
                                           "ntfy-bearer-token");
    reset(environment, *model);
    // By now the queue and the quota are already gone; a failure at the secrets does not bring
    // them back.
    EXPECT_EQ(environment.scriptedEngine->calls, (std::vector<std::string>{"stop", "discard", "resetPublicQuota"}));
    EXPECT_EQ(model->snapshot().state, State::error);
    EXPECT_EQ(model->snapshot().diagnosticMessage, "Forwarding stayed stopped because ntfy secrets could not be removed.");
    EXPECT_EQ(model->notice(), "Reset stopped because Keychain could not remove all ntfy secrets.");
    EXPECT_FALSE(model->engineStartsSuppressed());
    environment.memoryKeychain->clearFailures();
    EXPECT_EQ(keychain.readString("ntfy-topic"), std::nullopt) << "deleted before the failure";
    EXPECT_EQ(keychain.readString("ntfy-bearer-token"), "tk_secret");
    // The secrets go in the order topic, token, password. The failure at the second leaves the
    // third in place as well.
    EXPECT_EQ(keychain.readString("ntfy-basic-password"), "stray password");
    // The model keeps showing its topic although the keyring item is deleted, since the reset did
    // not get as far as making a new one.
    EXPECT_EQ(model->topic(), oldTopic);
    EXPECT_EQ(model->preferences(), preferences);
    EXPECT_EQ(PreferencesStore(environment.defaults, preferencesKey).load(), preferences);
}

TEST_F(AppModelResetFailure, aRefreshAskedForDuringTheResetEndsAtTheFirstGate) {
    // The gate holds the reset inside the discard, which gives the test time to act while the
    // reset is half done.
    environment.scriptedEngine->discardGate = std::make_shared<OneShotEvent>();
    // Spawned because a plain run would wait for the end of the reset, and the gate is opened only
    // further down.
    auto resetting = spawnTask(environment.context.get_executor(),
                               [this]() -> boost::asio::awaitable<void> { co_await model->resetSetup(); });
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return environment.scriptedEngine->count("discard") == 1; }));
    ASSERT_TRUE(model->engineStartsSuppressed());
    model->setAppBlocked(false, "com.example.other");  // a refresh without a deletion of its own
    environment.settle();
    // One stop belongs to the reset and one to the refresh, which then ends without a start
    // because starts are suppressed.
    EXPECT_EQ(environment.scriptedEngine->count("stop"), 2u);
    EXPECT_EQ(environment.scriptedEngine->count("start"), 0u);
    EXPECT_EQ(model->snapshot().state, State::stopped);

    // A second reset meanwhile is refused.
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->resetSetup(); });
    // The count is still one: the second call returned without a discard of its own while the
    // first is held.
    EXPECT_EQ(environment.scriptedEngine->count("discard"), 1u);

    environment.scriptedEngine->discardGate->set();
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return resetting.isFinished(); }));
    EXPECT_EQ(model->notice(), "Setup, ntfy secrets, and queued notifications were removed.");
    // The refresh that was turned away is not made up for once the reset has finished.
    EXPECT_EQ(environment.scriptedEngine->count("start"), 0u);
    EXPECT_FALSE(model->engineStartsSuppressed());
}

} // namespace
} // namespace quillmark
