#include "OnboardingScreenshots.hpp"

#include "UiTestEnvironment.hpp"
#include "model/AppModel.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TestCertificateAuthority.hpp"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <cstdio>
#include <optional>

namespace quillmark::testing {

namespace {

// One scene: a model with these preferences (its phone test going to the server when there is
// one), the onboarding view at 760 × 700 on `step` with the flags set, then `act`.
struct Scene {
    // Handed to save as the picture's name, so it has to be unique in the table.
    const char* name;
    int step = 0;
    StoredPreferences preferences;
    bool useServer = false;
    // May be empty, in which case the step is pictured as it comes up. The server pointer is null
    // unless useServer is set.
    std::function<void(UiTestEnvironment&, QQuickView&, HttpsTestServer*)> act;
};

void shoot(const Scene& scene, const std::function<void(QQuickWindow&, const QString&)>& save) {
    const TestCertificateAuthority authority;
    std::optional<HttpsTestServer> server;
    UiTestEnvironment environment;
    // A copy, because the scene is const and the endpoint is known only once the server exists.
    StoredPreferences preferences = scene.preferences;
    if (scene.useServer) {
        server.emplace(authority);
        // The server's certificate comes from the test authority, so without this entry the phone
        // test would fail in the TLS handshake.
        environment.base.sessionConfiguration.trustedCertificatesPEM = authority.certificatePEM();
        preferences.endpoint = server->url("");
    }
    environment.storePreferences(preferences);
    auto view = environment.show(QStringLiteral("OnboardingView.qml"), QSize(760, 700));
    view->rootObject()->setProperty("step", scene.step);
    // Lets the items of the new step come into being before the action looks for them by name.
    UiTestEnvironment::settle();
    if (scene.act) {
        scene.act(environment, *view, server ? &*server : nullptr);
    }
    UiTestEnvironment::settle();
    save(*view, QString::fromLatin1(scene.name));
    // No test may still be on its way when the model goes.
    if (server) {
        // The server goes before the wait below, because the sending scene has it hold its answer
        // back for 30 seconds and the wait would otherwise have to outlast that.
        server.reset();
    }
    if (!UiTestEnvironment::waitFor([&] { return !environment.model().isSendingTest(); })) {
        std::fprintf(stderr, "%s: the phone test did not end\n", scene.name);
    }
}

// A missing item is reported and skipped, so the picture is still written, only without the effect
// of the click.
void clickItem(QQuickView& view, const char* name) {
    QQuickItem* item = findInItemTree(view.contentItem(), QString::fromLatin1(name));
    if (item == nullptr) {
        std::fprintf(stderr, "no item named %s\n", name);
        return;
    }
    click(view, item);
    UiTestEnvironment::settle();
}

} // namespace

void writeOnboardingScreenshots(const std::function<void(QQuickWindow&, const QString&)>& save) {
    const StoredPreferences fresh;
    StoredPreferences folderGranted;
    folderGranted.notificationFolderBookmark = std::vector<std::uint8_t>{1, 2, 3};
    StoredPreferences longLink = folderGranted;
    longLink.endpoint = "https://ntfy.example.com/" + std::string(120, 'a') + "/" + std::string(120, 'b');
    // A server address that is not HTTPS has no subscription link.
    StoredPreferences noLink = folderGranted;
    noLink.endpoint = "http://ntfy.example.com";
    StoredPreferences testedBefore = folderGranted;
    testedBefore.successfulPhoneTest = true;

    const Scene scenes[] = {
        {"onboarding-step0-welcome", 0, fresh, false, {}},
        {"onboarding-step0-understood", 0, fresh, false,
         [](UiTestEnvironment&, QQuickView& view, HttpsTestServer*) {
             view.rootObject()->setProperty("understandsDelivery", true);
         }},
        {"onboarding-step1-no-folder", 1, fresh, false, {}},
        {"onboarding-step1-cancelled", 1, fresh, false,
         [](UiTestEnvironment&, QQuickView& view, HttpsTestServer*) { clickItem(view, "chooseFolderButton"); }},
        {"onboarding-step1-folder-saved", 1, fresh, false,
         [](UiTestEnvironment& environment, QQuickView& view, HttpsTestServer*) {
             environment.base.folderChooser->answer = environment.base.locations.expectedNotificationFolderURL;
             clickItem(view, "chooseFolderButton");
         }},
        {"onboarding-step2-privacy", 2, folderGranted, false, {}},
        {"onboarding-step2-full", 2, folderGranted, false,
         [](UiTestEnvironment& environment, QQuickView&, HttpsTestServer*) {
             environment.model().setPrivacyMode(PrivacyMode::full);
             environment.model().dismissNotice();
         }},
        {"onboarding-step3-hidden", 3, folderGranted, false, {}},
        {"onboarding-step3-reveal-confirmation", 3, folderGranted, false,
         [](UiTestEnvironment&, QQuickView& view, HttpsTestServer*) {
             clickItem(view, "revealButton");
             QTest::qWait(300);
         }},
        {"onboarding-step3-revealed", 3, folderGranted, false,
         [](UiTestEnvironment&, QQuickView& view, HttpsTestServer*) {
             view.rootObject()->setProperty("isSubscriptionSecretRevealed", true);
         }},
        {"onboarding-step3-revealed-no-link", 3, noLink, false,
         [](UiTestEnvironment&, QQuickView& view, HttpsTestServer*) {
             view.rootObject()->setProperty("isSubscriptionSecretRevealed", true);
         }},
        {"onboarding-step3-revealed-long-link", 3, longLink, false,
         [](UiTestEnvironment&, QQuickView& view, HttpsTestServer*) {
             view.rootObject()->setProperty("isSubscriptionSecretRevealed", true);
         }},
        {"onboarding-step4-ready", 4, folderGranted, true, {}},
        {"onboarding-step4-sending", 4, folderGranted, true,
         [](UiTestEnvironment& environment, QQuickView& view, HttpsTestServer* server) {
             server->setDefaultResponse(TestResponse::json(200, R"({"id":"a"})").withDelay(std::chrono::seconds(30)));
             clickItem(view, "sendTestButton");
             UiTestEnvironment::waitFor([&] { return environment.bridge().isSendingTest(); });
             QTest::qWait(200);
         }},
        {"onboarding-step4-awaiting-confirmation", 4, folderGranted, true,
         [](UiTestEnvironment& environment, QQuickView& view, HttpsTestServer*) {
             clickItem(view, "sendTestButton");
             UiTestEnvironment::waitFor([&] { return environment.bridge().testSendAwaitingConfirmation(); });
             UiTestEnvironment::settle();
             clickItem(view, "confirmedArrivalCheckBox");
         }},
        {"onboarding-step4-delivered", 4, testedBefore, true, {}},
    };
    for (const Scene& scene : scenes) {
        shoot(scene, save);
    }
}

} // namespace quillmark::testing
