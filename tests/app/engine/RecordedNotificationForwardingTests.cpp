// A notification the desktop is asked to show reaches the phone: notify-send on a private session
// bus, the recorder writing the Notification Center database, the real engine on the system clock
// with its outbox, and the HTTPS test server, in each privacy mode.

#include "engine/ForwardingEngine.hpp"
#include "platform/notifications/NotificationRecorder.hpp"
#include "support/AsyncTesting.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/LocalForwardingEngine.hpp"
#include "support/PrivateSessionBus.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestCertificateAuthority.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

TEST(RecordedNotificationForwardingTests, NotifySendArrivesAsAPostInEachPrivacyMode) {
    TemporaryDirectory temporary;
    const FileLocations locations = FileLocations::below(temporary / "home", temporary / "data");
    PrivateSessionBus bus;
    NotificationServerStandIn notificationServer(bus.address());
    NotificationRecorder::Configuration recording;
    recording.folder = locations.expectedNotificationFolderURL;
    recording.busAddress = bus.address();
    NotificationRecorder recorder(recording);
    // Started ahead of the engine, since the engine reads the database below the folder that the
    // recorder creates.
    recorder.start();

    // One authority signs the server's certificate and is handed to the engine, so the HTTPS
    // connection passes verification.
    TestCertificateAuthority authority;
    HttpsTestServer server(authority);
    boost::asio::io_context main;
    const std::shared_ptr<ForwardingEngine> engine = makeLocalForwardingEngine(main.get_executor(), locations, authority);

    // The folder the recorder made is the one the user grants.
    RuntimeConfiguration configuration = localForwardingConfiguration(server, locations, "qm-recorded-test");

    struct Case {
        PrivacyMode mode;
        const char* title;
        const char* message;
    };
    // In the full mode, "<b>3</b> warnings &amp; 0 errors" loses its tags and has its entity
    // decoded. The other modes replace the message, and the generic one also the title after the
    // app name.
    const Case cases[] = {
        {PrivacyMode::full, "Terminal \u2014 Build finished", "3 warnings & 0 errors"},
        {PrivacyMode::titleOnly, "Terminal \u2014 Build finished", "New notification"},
        {PrivacyMode::generic, "Terminal \u2014 New notification", "New notification"},
    };
    std::size_t posts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.mode));
        configuration.privacyMode = c.mode;
        // Empty at the start of each round, so the wait for the forwarding state cannot be met by
        // a snapshot of the round before.
        std::optional<EngineSnapshot> last;
        runTask(main, [&]() -> boost::asio::awaitable<void> {
            ForwardingEngine::StartCallback shouldStart = [] {
                return true;
            };
            ForwardingEngine::SnapshotCallback onSnapshot = [&last](EngineSnapshot snapshot) {
                last = snapshot;
            };
            co_await engine->start(configuration, true, std::move(shouldStart), std::move(onSnapshot));
        });
        // The notification may only be sent once the engine reports forwarding; the wait also runs
        // the context on which the engine works.
        ASSERT_TRUE(runUntil(main, [&] { return last && last->state == EngineSnapshot::State::forwarding; }));

        ASSERT_EQ(
            bus.run({"notify-send", "--app-name=Terminal", "--hint=string:desktop-entry:org.gnome.Terminal",
                     "Build finished", "<b>3</b> warnings &amp; 0 errors"}),
            0);
        ++posts;
        // The system clock drives this engine, so the wait needs real time, up to 15 seconds. The
        // server is shared by the rounds, hence the growing count.
        ASSERT_TRUE(runUntil(
            main, [&] { return server.requestCount() >= posts; }, 15s));
        const auto body = nlohmann::json::parse(server.requests().back().body);
        EXPECT_EQ(body.at("title"), c.title);
        EXPECT_EQ(body.at("message"), c.message);
        EXPECT_EQ(body.at("topic"), "qm-recorded-test");
        // The identifier comes from the desktop-entry hint, while the title shows the app name
        // "Terminal".
        EXPECT_TRUE(
            runUntil(main, [&] { return last->discoveredAppIdentifiers.count("org.gnome.Terminal") == 1; }));

        // The snapshot callback refers to `last`, which ends with this round, so the engine has to
        // stop before the loop body is left.
        runTask(main, [&]() -> boost::asio::awaitable<void> {
            co_await engine->stop(EngineSnapshot::State::stopped);
        });
    }
    EXPECT_EQ(server.requestCount(), posts) << "each notification is posted once";
    EXPECT_EQ(notificationServer.notifyCount(), posts);
}

} // namespace
} // namespace quillmark::testing
