// The whole first run of a new installation, headless, on real parts: the Secret Service (inside
// scripts/with-keyring.sh), the file key-value store, the real engine on a Notification Center
// database built in a temporary folder, and the local HTTPS server as the ntfy server.
#include "delivery/KeychainStore.hpp"
#include "platform/SecretServiceKeychainBackend.hpp"
#include "platform/async/SystemClock.hpp"
#include "support/AppModelTestEnvironment.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/NotificationDatabaseBuilder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

namespace quillmark {
namespace {

using State = EngineSnapshot::State;
using testing::AppModelTestEnvironment;

TEST(AppModelFirstRun, fromAFreshInstallationToAForwardedNotification) {
    testing::TestCertificateAuthority authority;
    testing::HttpsTestServer server(authority);
    server.setDefaultResponse(testing::TestResponse::json(200, R"({"id":"accepted"})"));

    AppModelTestEnvironment environment;
    environment.keychain = std::make_shared<SecretServiceKeychainBackend>();
    environment.sessionConfiguration.trustedCertificatesPEM = authority.certificatePEM();
    environment.engineClock = std::make_shared<SystemClock>();
    environment.useRealEngine();
    KeychainStore keychain(environment.keychain, "app.quillmark.tests");
    for (const char* account : {"ntfy-topic", "ntfy-bearer-token", "ntfy-basic-password"}) {
        keychain.remove(account);
    }
    const auto& folder = environment.locations.expectedNotificationFolderURL;
    testing::NotificationDatabaseBuilder database(folder);
    database.insertNotification("com.example.before", {"com.example.before", "Old news", std::nullopt, "old"},
                                testing::notificationCenterTime(std::chrono::system_clock::now()));

    // Start-up: a new topic in the keyring; the launch refresh stops at the onboarding gate.
    const auto model = environment.makeModel();
    EXPECT_TRUE(std::regex_match(model->topic(), std::regex("qm-[0-9a-f]{60}")));
    EXPECT_EQ(keychain.readString("ntfy-topic"), model->topic());
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->refreshEngine(false); });
    EXPECT_EQ(model->snapshot().state, State::stopped);
    EXPECT_EQ(model->statusTitle(), "Setup required");

    // The folder.
    environment.folderChooser->answer = folder;
    model->authorizeNotificationFolder();
    EXPECT_EQ(model->notice(), "Read-only Notification Center access is ready.");
    ASSERT_TRUE(model->hasNotificationFolderBookmark());
    ASSERT_EQ(environment.folderChooser->requests.size(), 1u);
    EXPECT_EQ(environment.folderChooser->requests.front().startingFolder, folder.parent_path());
    EXPECT_EQ(environment.activator->activations, 1);

    // The connection to the test server.
    const std::string endpoint = "https://127.0.0.1:" + std::to_string(server.port());
    const bool saved = environment.run([&]() -> boost::asio::awaitable<bool> {
        co_return co_await model->saveConnection(" " + endpoint + "\n", model->topic(), AuthenticationMode::none, "",
                                                 "");
    });
    EXPECT_TRUE(saved);
    EXPECT_EQ(model->preferences().endpoint, endpoint);
    EXPECT_EQ(model->notice(), "Connection saved. Send a successful test before resuming forwarding.");

    // The phone test.
    const bool sent = environment.run([&]() -> boost::asio::awaitable<bool> { co_return co_await model->sendTest(); });
    ASSERT_TRUE(sent) << model->notice().value_or("");
    ASSERT_EQ(server.requestCount(), 1u);
    const auto test = server.requests().front();
    EXPECT_EQ(test.method, "POST");
    EXPECT_TRUE(std::regex_match(test.header("X-Quillmark-Delivery-ID").value_or(""),
                                 std::regex("setup-test-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    const auto body = nlohmann::json::parse(test.body);
    EXPECT_EQ(body["topic"], model->topic());
    EXPECT_EQ(body["title"], "Quillmark \u2014 Your Mac is connected");
    EXPECT_EQ(body["message"], "Setup test\nQuillmark is ready to forward new notifications.");
    EXPECT_TRUE(model->testSendAwaitingConfirmation());
    EXPECT_FALSE(model->isSendingTest());

    const bool confirmed =
        environment.run([&]() -> boost::asio::awaitable<bool> { co_return co_await model->confirmPhoneTest(); });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(model->snapshot().state, State::stopped) << "onboarding is not complete yet";

    // Onboarding completes and the engine starts after the newest existing notification.
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->completeOnboarding(); });
    EXPECT_TRUE(model->preferences().onboardingComplete);
    EXPECT_FALSE(model->preferences().isPaused);
    ASSERT_TRUE(testing::runUntil(environment.context,
                                  [&] { return model->snapshot().state == State::forwarding; }))
        << rawValue(model->snapshot().state) << " " << model->snapshot().diagnosticMessage.value_or("");
    EXPECT_EQ(model->statusTitle(), "Forwarding");

    database.insertNotification("com.example.after", {"com.example.after", "Fresh news", std::nullopt, "secret body"},
                                testing::notificationCenterTime(std::chrono::system_clock::now()));
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return server.requestCount() >= 2; }));
    const auto forwarded = nlohmann::json::parse(server.requests().at(1).body);
    EXPECT_EQ(forwarded["title"], "com.example.after \u2014 Fresh news");
    EXPECT_EQ(server.requestCount(), 2u) << "the notification from before the start stays unsent";

    ASSERT_TRUE(testing::runUntil(environment.context, [&] {
        return model->snapshot().forwardedThisSession == 1 && !model->appIdentifierChoices().empty();
    }));
    EXPECT_EQ(model->appIdentifierChoices(), std::vector<std::string>{"com.example.after"});
    EXPECT_EQ(model->preferences().knownAppIdentifiers, std::vector<std::string>{"com.example.after"});

    // The shutdown ends the model's keyring calls for good; a new connection cleans up.
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->shutdown(); });
    EXPECT_THROW(keychain.readData("ntfy-topic"), KeychainStoreError);
    KeychainStore cleanup(std::make_shared<SecretServiceKeychainBackend>(), "app.quillmark.tests");
    for (const char* account : {"ntfy-topic", "ntfy-bearer-token", "ntfy-basic-password"}) {
        cleanup.remove(account);
    }
}

} // namespace
} // namespace quillmark
