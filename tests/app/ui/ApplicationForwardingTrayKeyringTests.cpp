// The whole program forwards what the desktop shows: with setup complete, a notify-send on the
// desktop's bus is recorded by the application's own recorder, read by its engine and posted to
// the HTTPS test server; at quit the recorder stops. Under a private X server with a tray host
// and a private keyring, below a temporary home. The keyring's session bus refuses monitoring,
// so the notifications go over a private bus of the test's own.

#include "UiTestEnvironment.hpp"
#include "delivery/KeychainStore.hpp"
#include "engine/ForwardingEngine.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "model/AppModel.hpp"
#include "model/PreferencesStore.hpp"
#include "platform/FileKeyValueStore.hpp"
#include "platform/SecretServiceKeychainBackend.hpp"
#include "platform/notifications/NotificationRecorder.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/PrivateSessionBus.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestCertificateAuthority.hpp"
#include "ui/AppDelegate.hpp"
#include "ui/NotificationRecording.hpp"
#include "ui/QuillmarkApplication.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmark::testing {
namespace {

TEST(ApplicationForwardingTrayKeyringTests, ANotificationShownOnTheDesktopReachesTheServer) {
    TemporaryDirectory temporary;
    const FileLocations locations = FileLocations::below(temporary / "home", temporary / "data");
    TestCertificateAuthority authority;
    HttpsTestServer server(authority);
    PrivateSessionBus desktop;
    // notify-send asks the server for its information before it sends.
    NotificationServerStandIn notificationServer(desktop.address());

    // Setup done earlier: the granted folder, the server, a confirmed phone test, forwarding on.
    std::filesystem::create_directories(locations.expectedNotificationFolderURL);
    StoredPreferences preferences = StoredPreferences::initial;
    preferences.onboardingComplete = true;
    preferences.successfulPhoneTest = true;
    preferences.isPaused = false;
    preferences.privacyMode = PrivacyMode::full;
    preferences.endpoint = server.url("/");
    preferences.notificationFolderBookmark =
        ScopedFolderBookmarkPermission{locations.expectedNotificationFolderURL}.makeBookmark(
            locations.expectedNotificationFolderURL);
    PreferencesStore(std::make_shared<FileKeyValueStore>(FileKeyValueStore::defaultFolder()),
                     "preferences-v1")
        .save(preferences);
    // The confirmed test went to a topic in the keyring; without one, start-up makes a new topic
    // and asks for a new test.
    KeychainStore(std::make_shared<SecretServiceKeychainBackend>(), "app.quillmark")
        .saveString("qm-0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab", "ntfy-topic");

    QuillmarkApplication::Setup setup;
    setup.notificationFolder = locations.expectedNotificationFolderURL;
    setup.notificationBusAddress = desktop.address();
    setup.adjustEnvironment = [&](AppModelEnvironment& environment) {
        environment.locations = locations;
        ForwardingEngine::Dependencies engine;
        engine.mainExecutor = environment.mainExecutor;
        engine.clock = environment.clock;
        engine.defaults = environment.defaults;
        engine.locations = locations;
        engine.sessionConfiguration.trustedCertificatesPEM = authority.certificatePEM();
        environment.engine = ForwardingEngine::make(std::move(engine));
    };
    QuillmarkApplication application(std::move(setup));
    ASSERT_TRUE(application.isRecordingNotifications());
    application.start();
    AppModel& model = application.model();
    ASSERT_TRUE(UiTestEnvironment::waitFor(
        [&] { return model.snapshot().state == EngineSnapshot::State::forwarding; },
        std::chrono::seconds(20)))
        << model.snapshot().diagnosticMessage.value_or("");

    QProcess notifySend;
    QProcessEnvironment onTheDesktop = QProcessEnvironment::systemEnvironment();
    onTheDesktop.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(desktop.address()));
    notifySend.setProcessEnvironment(onTheDesktop);
    notifySend.start(QStringLiteral("notify-send"),
                     {QStringLiteral("--app-name=Terminal"),
                      QStringLiteral("--hint=string:desktop-entry:org.gnome.Terminal"),
                      QStringLiteral("Build finished"), QStringLiteral("<b>3</b> warnings &amp; 0 errors")});
    ASSERT_TRUE(notifySend.waitForFinished(10000));
    EXPECT_EQ(notifySend.exitCode(), 0);
    ASSERT_TRUE(
        UiTestEnvironment::waitFor([&] { return server.requestCount() >= 1; }, std::chrono::seconds(20)));
    const auto body = nlohmann::json::parse(server.requests().front().body);
    EXPECT_EQ(body.at("title"), "Terminal \u2014 Build finished");
    EXPECT_EQ(body.at("message"), "3 warnings & 0 errors");
    EXPECT_EQ(body.at("topic"), model.topic());
    EXPECT_TRUE(UiTestEnvironment::waitFor([&] { return model.snapshot().forwardedThisSession == 1; }));

    QTimer::singleShot(50, [&] { application.bridge().quit(); });
    QCoreApplication::exec();
    application.terminate(std::chrono::seconds(10));
    EXPECT_TRUE(application.delegate().isShutdownFinished());
    EXPECT_FALSE(application.isRecordingNotifications());
}

TEST(ApplicationForwardingTrayKeyringTests, ABusThatRefusesMonitoringIsNamedOnceAndNothingIsRecorded) {
    TemporaryDirectory temporary;
    PrivateSessionBus refusing(PrivateSessionBus::Monitoring::refused);
    const QByteArray session = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(refusing.address()));
    ::testing::internal::CaptureStderr();
    const auto recorder = startNotificationRecording(temporary / "db2");
    const std::string said = ::testing::internal::GetCapturedStderr();
    qputenv("DBUS_SESSION_BUS_ADDRESS", session);

    EXPECT_EQ(recorder, nullptr);
    EXPECT_EQ(said.rfind("quillmark: notifications are not recorded: the session bus refuses monitoring", 0),
              0u)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

} // namespace
} // namespace quillmark::testing
