// The diagnostics report the model gathers and copies.
#include "delivery/KeychainStore.hpp"
#include "diagnostics/PrivacySafeDiagnosticRenderer.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "model/PreferencesStore.hpp"
#include "support/AppModelTestEnvironment.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using State = EngineSnapshot::State;
using testing::AppModelTestEnvironment;

// Comparing the whole rendered text pins the line order, the labels and the wording for missing
// values, and it also requires that no newline follows the last line. Nothing is stored and no
// snapshot is applied before the report is made, so these are the values a model reports from its
// starting state.
TEST(AppModelDiagnostics, aFreshInstallationBeforeOnboarding) {
    AppModelTestEnvironment environment;
    const auto model = environment.makeModel();
    const std::string text = PrivacySafeDiagnosticRenderer::render(model->makeDiagnosticReport());
    // The architecture is the one value taken from the build rather than written out, so the test
    // passes on whichever architecture it is compiled for, with "unknown" standing in when there
    // is no name.
    EXPECT_EQ(text, "QUILLMARK_PRIVACY_SAFE_DIAGNOSTICS_V1\n"
                    "app_version: 1.4.2\n"
                    "app_build: 42\n"
                    "macos_version: 6.1.0\n"
                    "architecture: " +
                        std::string(compiledArchitectureName().value_or("unknown")) +
                        "\n"
                        "engine: stopped\n"
                        "permission: not_authorized\n"
                        "onboarding: not_started\n"
                        "pending_deliveries: 0\n"
                        "forwarded_this_session: 0\n"
                        "public_publishes_last_24_hours: 0\n"
                        "generated_at: 2023-11-14T22:13:20Z\n"
                        "last_database_check_at: not_available\n"
                        "last_delivery_at: not_available");
}

TEST(AppModelDiagnostics, categoriesFromTheModelsState) {
    struct Case {
        const char* name;
        bool bookmark;
        bool phoneTest;
        bool onboardingComplete;
        State state;
        DiagnosticEngineCategory engine;
        DiagnosticPermissionCategory permission;
        DiagnosticOnboardingCategory onboarding;
    };
    using E = DiagnosticEngineCategory;
    using P = DiagnosticPermissionCategory;
    using O = DiagnosticOnboardingCategory;
    // Permission depends on both the bookmark and the engine state: with a bookmark,
    // needsPermission gives denied while forwarding gives authorizedReadOnly, and without one even
    // the error state gives notAuthorized. A stored bookmark or a confirmed phone test is each
    // enough to move onboarding to inProgress.
    const Case cases[] = {
        {"folder granted, onboarding unfinished", true, false, false, State::stopped, E::stopped,
         P::authorizedReadOnly, O::inProgress},
        {"test confirmed only", false, true, false, State::stopped, E::stopped, P::notAuthorized, O::inProgress},
        {"access lost", true, true, true, State::needsPermission, E::needsPermission, P::denied, O::complete},
        {"forwarding", true, true, true, State::forwarding, E::forwarding, P::authorizedReadOnly, O::complete},
        {"starting", true, true, true, State::starting, E::starting, P::authorizedReadOnly, O::complete},
        {"paused", true, true, true, State::paused, E::paused, P::authorizedReadOnly, O::complete},
        {"error", false, true, true, State::error, E::error, P::notAuthorized, O::complete},
    };
    for (const auto& c : cases) {
        // A new environment for each row keeps the preferences and keychain entries of one case
        // out of the next.
        AppModelTestEnvironment environment;
        StoredPreferences preferences;
        preferences.successfulPhoneTest = c.phoneTest;
        preferences.onboardingComplete = c.onboardingComplete;
        if (c.bookmark) {
            // These bytes are arbitrary, yet rows holding them expect authorizedReadOnly, so the
            // category must not come to depend on their content.
            preferences.notificationFolderBookmark = std::vector<std::uint8_t>{1, 2, 3};
        }
        // The preferences and the topic are stored before makeModel so that the model starts from
        // them.
        PreferencesStore(environment.defaults, preferencesKey).save(preferences);
        // The topic the confirmed test went to.
        KeychainStore(environment.keychain, "app.quillmark.tests").saveString("qm-topic", "ntfy-topic");
        const auto model = environment.makeModel();
        EngineSnapshot snapshot = EngineSnapshot::initial();
        snapshot.state = c.state;
        // The counts are all different, so a report that swapped two of them would fail: -3
        // becomes 0, while 7 and 12 pass through unchanged.
        snapshot.pendingCount = -3;
        snapshot.forwardedThisSession = 7;
        snapshot.publicNtfyPublishesLast24Hours = 12;
        // Two seconds before the clock's default start keeps the check time distinct from the
        // generation time.
        snapshot.lastCheckedAt = testing::VirtualClock::defaultStart() - std::chrono::seconds(2);
        // The generation is read from the model at the moment of the call, so the snapshot is
        // applied as a current one.
        model->applyEngineSnapshot(snapshot, model->engineRefreshGeneration(), false);
        const auto report = model->makeDiagnosticReport();
        EXPECT_EQ(report.engine(), c.engine) << c.name;
        EXPECT_EQ(report.permission(), c.permission) << c.name;
        EXPECT_EQ(report.onboarding(), c.onboarding) << c.name;
        EXPECT_EQ(report.pendingDeliveryCount(), 0u) << "a negative count is clamped";
        EXPECT_EQ(report.forwardedThisSessionCount(), 7u);
        EXPECT_EQ(report.publicPublishCountLast24Hours(), 12u);
        EXPECT_EQ(report.lastDatabaseCheckAt(), snapshot.lastCheckedAt);
        // The snapshot is given no delivery time, and the report must leave it empty instead of
        // borrowing the check time.
        EXPECT_EQ(report.lastDeliveryAt(), std::nullopt);
        EXPECT_EQ(report.generatedAt(), environment.clock->now());
    }
}

TEST(AppModelDiagnostics, aVersionThatIsNoTextIsNotAvailable) {
    AppModelTestEnvironment environment;
    // Two ways of lacking a value are covered: the version is present as the integer 3, which must
    // not be turned into "3", and the build key is removed altogether.
    environment.buildInformation[std::string(InfoDictionaryKey::shortVersionString)] = std::int64_t{3};
    environment.buildInformation.erase(std::string(InfoDictionaryKey::bundleVersion));
    const auto report = environment.makeModel()->makeDiagnosticReport();
    EXPECT_EQ(report.appVersion(), std::nullopt);
    EXPECT_EQ(report.appBuild(), std::nullopt);
}

// Recognisable markers are planted in the preferences, keychain and engine snapshot, and the
// copied text is then searched for them.
TEST(AppModelDiagnostics, theCopiedReportHoldsNothingOfTheSetup) {
    AppModelTestEnvironment environment;
    const std::string endpoint = "https://ntfy.private-host.example:8443/base";
    StoredPreferences preferences;
    preferences.onboardingComplete = true;
    preferences.successfulPhoneTest = true;
    preferences.endpoint = endpoint;
    preferences.authenticationMode = AuthenticationMode::basic;
    preferences.authenticationUsername = "ann-the-user";
    preferences.knownAppIdentifiers = {"com.example.secretapp"};
    preferences.blockedAppIdentifiers = {"com.example.blockedapp"};
    // Unlike the placeholder bytes in the category test, this bookmark is made for the
    // environment's expected notification folder.
    preferences.notificationFolderBookmark =
        ScopedFolderBookmarkPermission{environment.locations.expectedNotificationFolderURL}.makeBookmark(
            environment.locations.expectedNotificationFolderURL);
    PreferencesStore(environment.defaults, preferencesKey).save(preferences);
    KeychainStore keychain(environment.keychain, "app.quillmark.tests");
    keychain.saveString("p4ssw0rd-very-secret", "ntfy-basic-password");
    const auto model = environment.makeModel();
    EngineSnapshot snapshot = EngineSnapshot::initial();
    snapshot.state = State::forwarding;
    snapshot.discoveredAppIdentifiers = {"com.example.discovered"};
    // Free text from the engine can carry an app identifier, so the message as a whole must stay
    // out of the report.
    snapshot.diagnosticMessage = "Something about com.example.discovered";
    model->applyEngineSnapshot(snapshot, model->engineRefreshGeneration(), false);

    model->copyDiagnostics();
    // The assertion stops the test when the clipboard is empty, because the next line dereferences
    // the optional.
    const auto copied = environment.clipboard->string();
    ASSERT_TRUE(copied.has_value());
    // Rendering a second time gives equal text only while the generation time is the same, which
    // relies on the environment's clock not moving between the two calls.
    EXPECT_EQ(*copied, PrivacySafeDiagnosticRenderer::render(model->makeDiagnosticReport()));
    EXPECT_EQ(model->notice(), "Privacy-safe diagnostics copied. The report excludes notification content, app "
                               "identifiers, file paths, server and topic details, and credentials.");
    // Fragments are listed so that a partial leak is caught too: the host and port separately, and
    // the topic without its first three characters. The lone slash rules out any path or URL, so a
    // new report line containing one would fail here.
    const std::string forbidden[] = {model->topic(),
                                     model->topic().substr(3),
                                     "p4ssw0rd",
                                     "ann-the-user",
                                     "private-host",
                                     "8443",
                                     "ntfy.sh",
                                     "com.example",
                                     "/",
                                     environment.folder.path().string(),
                                     "db2",
                                     "app.quillmark",
                                     "Something"};
    for (const auto& text : forbidden) {
        // Searching for an empty string succeeds at position 0, so an empty topic would fail this
        // check instead of passing unnoticed.
        EXPECT_EQ(copied->find(text), std::string::npos) << text;
    }
}

} // namespace
} // namespace quillmark
