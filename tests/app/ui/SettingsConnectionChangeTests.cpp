// End to end through the settings window: the connection is moved to another address of the test
// server, saved, tested there and confirmed; forwarding is resumed from the General pane, and a
// new notification of the real database reaches the new address through the real engine.

#include "SettingsWindowHarness.hpp"
#include "engine/ForwardingEngine.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "model/AppModel.hpp"
#include "platform/async/SystemClock.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/NotificationDatabaseBuilder.hpp"

#include <QQuickItem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmark::testing {
namespace {

using State = EngineSnapshot::State;

// Follows one change of address through the window, the model, the real forwarding engine and a
// local HTTPS server. The constructor swaps the scripted engine for the real one before the model
// is first used, and the test then works the panes as a user would. The engine's state marks the
// progress: forwarding, stopped after the save, paused after the confirmed test, and forwarding
// again after the resume. Which address was used is read from the paths of the requests the server
// received.
class SettingsConnectionChangeTests : public ::testing::Test {
protected:
    SettingsConnectionChangeTests() {
        AppModelTestEnvironment& base = environment.base;
        // The server's certificate comes from the test's own authority, so the session has to
        // trust it or the HTTPS connections would be refused.
        base.sessionConfiguration.trustedCertificatesPEM = authority.certificatePEM();
        // The real engine, calling back on the views' thread and pausing a real second.
        base.engineClock = std::make_shared<SystemClock>();
        // Gathered after the clock was replaced, so that the engine is built with the real one.
        ForwardingEngine::Dependencies dependencies = base.engineDependencies();
        dependencies.mainExecutor = environment.mainContext.get_executor();
        base.scriptedEngine.reset();
        base.engine = ForwardingEngine::make(std::move(dependencies));
        // Both paths get the same successful answer, so a request to the wrong address would not
        // show up as an error. The test has to look at the paths.
        server.setDefaultResponse(TestResponse::json(200, R"({"id":"m1"})"));
    }

    ~SettingsConnectionChangeTests() override {
        // The engine's loop ends before the views' thread goes.
        try {
            // The destructor's body runs before the members are destroyed, so the server and the
            // main context still exist while the engine stops. An exception leaving a destructor
            // would end the whole test program, so it is turned into a test failure.
            environment.run([engine = environment.base.engine] { return engine->stop(State::stopped); });
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the engine did not stop: " << error.what();
        }
    }

    // Matches the path exactly and keeps the server's order, so front() and back() of the result
    // are the first and last matching requests.
    std::vector<TestRequest> requestsTo(std::string_view path) {
        std::vector<TestRequest> found;
        for (TestRequest& request : server.requests()) {
            if (request.path == path) {
                found.push_back(std::move(request));
            }
        }
        return found;
    }

    // The limit is generous because the real engine pauses in real time between its rounds.
    bool waitForState(State state) {
        return UiTestEnvironment::waitFor([&] { return environment.model().snapshot().state == state; },
                                          std::chrono::seconds(20));
    }

    TestCertificateAuthority authority;
    // Built from the authority, so it comes after it. It stands before the environment and the
    // window and therefore outlives both.
    HttpsTestServer server{authority};
    UiTestEnvironment environment;
    SettingsWindowHarness window{environment};
};

TEST_F(SettingsConnectionChangeTests, aNewAddressIsSavedTestedConfirmedResumedAndForwardedTo) {
    const auto& folder = environment.base.locations.expectedNotificationFolderURL;
    NotificationDatabaseBuilder database(folder);
    // This notification is a minute old before the engine starts and must not be forwarded. If it
    // were, "/before" would not be empty at the end.
    database.insertNotification("com.example.mail", {"Mail", "Old news", std::nullopt, "Already there"},
                                notificationCenterTime(std::chrono::system_clock::now() - std::chrono::minutes(1)));
    StoredPreferences preferences = UiTestEnvironment::completedSetup();
    preferences.notificationFolderBookmark = ScopedFolderBookmarkPermission{folder}.makeBookmark(folder);
    preferences.endpoint = server.url("/before");
    environment.storePreferences(preferences);
    // The captured pointer keeps the model alive while the refresh runs.
    environment.run([model = environment.model().shared_from_this()] { return model->refreshEngine(false); });
    ASSERT_TRUE(waitForState(State::forwarding));

    window.open();
    window.chooseTab(SettingsWindowHarness::connection);
    ASSERT_EQ(window.text(QStringLiteral("endpointField")), QString::fromStdString(server.url("/before")));
    const QString moved = QString::fromStdString(server.url("/after"));
    window.type(QStringLiteral("endpointField"), moved);
    window.click(QStringLiteral("saveConnectionButton"));
    ASSERT_TRUE(UiTestEnvironment::waitFor(
        [&] { return !window.item(QStringLiteral("connectionPane"))->property("isSaving").toBool(); }));
    EXPECT_EQ(environment.model().notice(), "Connection saved. Send a successful test before resuming forwarding.");
    EXPECT_EQ(environment.model().preferences().endpoint, moved.toStdString());
    // Saving a new address sets the pause and withdraws the earlier phone test, so two separate
    // steps lead back to forwarding: a confirmed test, then the switch in the General pane.
    EXPECT_TRUE(environment.model().preferences().isPaused);
    EXPECT_FALSE(environment.model().preferences().successfulPhoneTest);
    ASSERT_TRUE(waitForState(State::stopped)) << "the phone test gate holds";

    window.click(QStringLiteral("sendTestButton"));
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return environment.model().testSendAwaitingConfirmation(); }));
    environment.settle();
    const auto tests = requestsTo("/after");
    // Exactly one request, with the prefix of a setup test: the save by itself sent nothing to the
    // new address.
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_TRUE(tests.front().header("X-Quillmark-Delivery-ID")->starts_with("setup-test-"));
    EXPECT_EQ(nlohmann::json::parse(tests.front().body).at("topic"), environment.model().topic());
    window.click(QStringLiteral("confirmTestButton"));
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return environment.model().preferences().successfulPhoneTest; }));
    ASSERT_TRUE(waitForState(State::paused)) << "confirmed, but still paused until resumed";

    window.chooseTab(SettingsWindowHarness::general);
    QQuickItem* forward = window.item(QStringLiteral("forwardToggleSwitch"));
    ASSERT_TRUE(forward->isEnabled());
    ASSERT_FALSE(forward->property("checked").toBool());
    window.click(forward);
    ASSERT_TRUE(waitForState(State::forwarding));
    environment.settle();
    EXPECT_EQ(itemIn(window.root(), QStringLiteral("generalStatusPill"))->property("title").toString(),
              QStringLiteral("Forwarding"));

    database.insertNotification("com.example.mail", {"Mail", "Lunch at one", std::nullopt, "See you there"},
                                notificationCenterTime(std::chrono::system_clock::now()));
    // Two requests are the phone test and the new notification. The old notification would make it
    // three.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return requestsTo("/after").size() == 2; }, std::chrono::seconds(20)));
    const nlohmann::json forwarded = nlohmann::json::parse(requestsTo("/after").back().body);
    EXPECT_NE(forwarded.at("title").get<std::string>().find("Lunch at one"), std::string::npos);
    EXPECT_TRUE(requestsTo("/before").empty()) << "nothing went to the old address";
    // The phone test is not counted, so the number is 1 although two requests arrived. The wait is
    // needed because the server records a request before the engine has dealt with the answer.
    EXPECT_TRUE(UiTestEnvironment::waitFor([&] { return environment.model().snapshot().forwardedThisSession == 1; }));
}

} // namespace
} // namespace quillmark::testing
