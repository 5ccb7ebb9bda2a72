// `make screenshots`, the settings window: every pane in its telling states, from the real
// SettingsRootView over a real model put in that state.

#include "SettingsWindowHarness.hpp"
#include "delivery/KeychainStore.hpp"
#include "model/AppModel.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TestUpdateSite.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/url/url.hpp>

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace quillmark::testing {

namespace {

using namespace std::chrono_literals;

// Renders the settings window in a list of prepared states and writes a PNG for each. A scene
// pairs stored preferences with callbacks, and the loop at the end runs them in a fixed order:
// store the preferences, run before, make the model, run prepare, show the window, choose the tab,
// run act, grab the picture. Every scene gets a fresh UiTestEnvironment, while the local HTTPS
// server and the update site are shared by the whole run. The callbacks refer to those shared
// objects by reference, so they must outlive the scene list.
struct Scene {
    // Not owned, so it must outlive the list; the scenes pass string literals. It becomes the file
    // name: "settings-general" with the suffix "-dark" gives settings-general-dark.png.
    const char* name;
    // Runs once the model exists but before the window does, so the view is first drawn over the
    // finished state. The loop calls it without a check, so a scene with nothing to prepare passes
    // an empty lambda, unlike the two optional callbacks below.
    std::function<void(UiTestEnvironment&)> prepare;
    // The tab to show, then what a user does there.
    int tab = 0;
    std::function<void(QQuickView&, UiTestEnvironment&)> act = {};
    // Before the model is made.
    std::function<void(UiTestEnvironment&)> before = {};
};

// Starts from the initial snapshot so that a scene sets just the fields it wants to show.
EngineSnapshot snapshotIn(EngineSnapshot::State state) {
    EngineSnapshot value = EngineSnapshot::initial();
    value.state = state;
    return value;
}

// Opens the alert directly instead of clicking its button, which works whether or not that button
// is scrolled into view.
void openAlert(QQuickView& view, const char* name) {
    QObject* alert = findAnywhere(view.rootObject(), QString::fromLatin1(name));
    QMetaObject::invokeMethod(alert, "open");
    UiTestEnvironment::settle();
    // Leaves time for an opening transition, so that the picture does not catch the alert half
    // drawn.
    QTest::qWait(300);
}

void scrollToEnd(QQuickView& view, const char* pane) {
    QQuickItem* flickable = itemIn(view.rootObject(), QString::fromLatin1(pane));
    // The furthest scroll position is the content height less the visible height: 700 in a pane of
    // 480 gives 220. Content of 400 would give -80, which the maximum turns into 0, so a pane that
    // fits stays at its top.
    flickable->setProperty("contentY", std::max(0.0, flickable->property("contentHeight").toReal() - flickable->height()));
    UiTestEnvironment::settle();
}

void writeDesktopEntry(const std::filesystem::path& folder, const std::string& identifier, const std::string& name) {
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed by the end of this statement.
    std::ofstream(folder / (identifier + ".desktop")) << "[Desktop Entry]\nType=Application\nName=" << name << "\n";
}

// Starts the operation as the card's button does and waits for the state it leads to.
void startUpdateOperation(UiTestEnvironment& e, void (ModelBridge::*operation)(), const char* state) {
    (e.bridge().*operation)();
    // On a timeout the message goes to stderr and the scene is still drawn, in whatever state the
    // card has reached by then.
    if (!UiTestEnvironment::waitFor([&] { return e.bridge().updateState() == QString::fromLatin1(state); })) {
        std::fprintf(stderr, "the update card did not reach %s\n", state);
    }
}

} // namespace

// Returns the number of pictures that could not be written, so 0 means that all of them were. The
// suffix goes between the scene's name and the extension, which lets several runs share one output
// folder.
int settingsScreenshots(const QString& outputFolder, const QString& suffix) {
    int failures = 0;
    TestCertificateAuthority authority;
    HttpsTestServer server(authority);
    // Answers the test notification in the settings-connection-test-accepted scene; a 200 is what
    // makes that test count as accepted.
    server.setDefaultResponse(TestResponse::json(200, R"({"id":"s1"})"));
    const StoredPreferences complete = UiTestEnvironment::completedSetup();
    // The healthy state that many scenes share. Its times are relative to now, with the last
    // delivery five minutes before the last check.
    auto forwarding = [](UiTestEnvironment& e) {
        EngineSnapshot value = snapshotIn(EngineSnapshot::State::forwarding);
        value.forwardedThisSession = 1234;
        value.pendingCount = 2;
        value.publicNtfyPublishesLast24Hours = 231;
        value.lastCheckedAt = std::chrono::system_clock::now();
        value.lastDeliveredAt = std::chrono::system_clock::now() - std::chrono::minutes(5);
        e.applySnapshot(value);
    };
    // Stores both the token and the password, so the same callback serves the bearer and the basic
    // scenes.
    auto storeSecrets = [](UiTestEnvironment& e) {
        KeychainStore keychain(e.base.keychain, "app.quillmark.tests");
        keychain.saveString("tk_7Hq2vX9mPz", "ntfy-bearer-token");
        keychain.saveString("correct horse", "ntfy-basic-password");
    };
    const std::filesystem::path applications = std::filesystem::temp_directory_path() / "quillmark-screenshot-apps";

    TestUpdateSite updates;
    // A check that the site answers with that descriptor.
    auto check = [&updates](UiTestEnvironment& e, const nlohmann::json& descriptor) {
        // The answer is queued before the check starts, so it is already waiting when the request
        // arrives.
        updates.server.enqueue(TestUpdateSite::descriptorAnswer(descriptor));
        // The state "result" covers every answered check. An available update, one that needs a
        // newer system and no newer version all end here, and the descriptor decides which of them
        // the card shows.
        startUpdateOperation(e, &ModelBridge::checkForUpdates, "result");
    };

    // Built by a lambda called on the spot, which keeps the finished list const. Each entry copies
    // its preferences, so a later variant can start from an earlier one and change it without
    // touching scenes already added.
    const std::vector<std::pair<StoredPreferences, Scene>> scenes = [&] {
        std::vector<std::pair<StoredPreferences, Scene>> list;
        list.push_back({complete, {"settings-general", forwarding}});
        list.push_back({StoredPreferences::initial, {"settings-general-setup", [](UiTestEnvironment&) {}}});
        StoredPreferences paused = complete;
        paused.isPaused = true;
        paused.notificationFolderBookmark.reset();
        list.push_back({paused, {"settings-general-notice", [](UiTestEnvironment& e) {
                                     e.applySnapshot(snapshotIn(EngineSnapshot::State::needsPermission));
                                     // The failure has to be armed before the change is requested,
                                     // since it is the refused change that leads to the notice.
                                     e.base.loginItem->failChanges = true;
                                     e.model().setLaunchAtLogin(true);
                                 }}});

        list.push_back({complete, {"settings-connection-none", forwarding, 1}});
        StoredPreferences bearer = complete;
        bearer.endpoint = "https://ntfy.example.com";
        bearer.authenticationMode = AuthenticationMode::bearer;
        list.push_back({bearer, {"settings-connection-bearer", storeSecrets, 1}});
        // Starts from the bearer variant, so it keeps that custom endpoint and replaces the way of
        // signing in.
        StoredPreferences basic = bearer;
        basic.authenticationMode = AuthenticationMode::basic;
        basic.authenticationUsername = "ada";
        list.push_back({basic, {"settings-connection-basic", storeSecrets, 1}});
        list.push_back({basic, {"settings-connection-basic-end", storeSecrets, 1,
                                [](QQuickView& v, UiTestEnvironment&) { scrollToEnd(v, "connectionPane"); }}});
        list.push_back({complete, {"settings-connection-saving", forwarding, 1, [](QQuickView& v, UiTestEnvironment&) {
                                       // As the pane is while the model's save runs.
                                       itemIn(v.rootObject(), QStringLiteral("connectionPane"))->setProperty("isSaving", true);
                                       scrollToEnd(v, "connectionPane");
                                   }}});
        list.push_back({complete, {"settings-connection-revealed", forwarding, 1, [](QQuickView& v, UiTestEnvironment&) {
                                       // Set on the pane directly, which shows the topic without
                                       // going through the disclosure alert.
                                       itemIn(v.rootObject(), QStringLiteral("connectionPane"))
                                           ->setProperty("showTopic", true);
                                       UiTestEnvironment::settle();
                                   }}});
        list.push_back({complete, {"settings-connection-disclosure-alert", forwarding, 1,
                                   [](QQuickView& v, UiTestEnvironment&) {
                                       // The copy button's question while the topic is masked.
                                       QQuickItem* pane = itemIn(v.rootObject(), QStringLiteral("connectionPane"));
                                       // The action is set before the alert is shown, so that the
                                       // alert already knows which question it asks.
                                       pane->setProperty("topicDisclosureAction", QStringLiteral("copy"));
                                       pane->setProperty("showTopicDisclosureConfirmation", true);
                                       UiTestEnvironment::settle();
                                       QTest::qWait(300);
                                   }}});
        list.push_back({complete, {"settings-connection-rotate-confirmation", forwarding, 1,
                                   [](QQuickView& v, UiTestEnvironment&) { openAlert(v, "rotateConfirmation"); }}});
        StoredPreferences untested = complete;
        untested.successfulPhoneTest = false;
        untested.isPaused = true;
        // Points the model at the local server, so the test message stays on this machine.
        untested.endpoint = server.url("/");
        list.push_back({untested, {"settings-connection-test-accepted",
                                   [](UiTestEnvironment& e) {
                                       // A test the server accepted: the confirmation is offered.
                                       auto done = std::make_shared<bool>(false);
                                       // sendTest is a coroutine, so it is started on the
                                       // environment's main context and waited for below. Both
                                       // captures are shared pointers: the model stays alive while
                                       // the coroutine runs, and the flag can still be written if
                                       // the wait gives up first.
                                       boost::asio::co_spawn(
                                           e.mainContext.get_executor(),
                                           [model = e.model().shared_from_this(), done]() -> boost::asio::awaitable<void> {
                                               co_await model->sendTest();
                                               *done = true;
                                           },
                                           boost::asio::detached);
                                       UiTestEnvironment::waitFor([&] { return *done; });
                                   },
                                   1, [](QQuickView& v, UiTestEnvironment&) { scrollToEnd(v, "connectionPane"); },
                                   [&](UiTestEnvironment& e) {
                                       // The local server's certificate comes from the test
                                       // authority, which no system store knows. It is added in
                                       // the before step so that it is in the configuration when
                                       // the model is made.
                                       e.base.sessionConfiguration.trustedCertificatesPEM = authority.certificatePEM();
                                   }}});

        list.push_back({StoredPreferences::initial, {"settings-apps-empty", [](UiTestEnvironment&) {}, 2}});
        StoredPreferences apps = complete;
        // The first identifier gets no desktop entry below, so the list also shows an app whose
        // name cannot be looked up. The last one is blocked as well, which puts both kinds of row
        // in one picture.
        apps.knownAppIdentifiers = {"com.example.unknown", "org.gnome.Calendar", "org.gnome.Evolution",
                                    "org.mozilla.firefox", "org.telegram.desktop"};
        apps.blockedAppIdentifiers = {"org.telegram.desktop"};
        list.push_back({apps, {"settings-apps-list", [](UiTestEnvironment&) {}, 2}});

        list.push_back({complete, {"settings-diagnostics", forwarding, 3}});
        list.push_back({complete, {"settings-diagnostics-message", [](UiTestEnvironment& e) {
                                       EngineSnapshot value = snapshotIn(EngineSnapshot::State::error);
                                       value.lastCheckedAt = std::chrono::system_clock::now();
                                       // A waiting count together with an error message shows the
                                       // pane with a queue that cannot be delivered.
                                       value.pendingCount = 17;
                                       value.diagnosticMessage = "The ntfy server could not be reached. Check your "
                                                                 "internet connection and server address.";
                                       e.applySnapshot(value);
                                   },
                                   3}});
        list.push_back({complete, {"settings-diagnostics-end", forwarding, 3,
                                   [](QQuickView& v, UiTestEnvironment&) { scrollToEnd(v, "diagnosticsPane"); }}});
        list.push_back({complete, {"settings-diagnostics-reset-confirmation", forwarding, 3,
                                   [](QQuickView& v, UiTestEnvironment&) { openAlert(v, "resetConfirmation"); }}});
        list.push_back({complete, {"settings-diagnostics-clear-confirmation", forwarding, 3,
                                   [](QQuickView& v, UiTestEnvironment&) { openAlert(v, "clearConfirmation"); }}});
        StoredPreferences noFolder = complete;
        // Removes the stored folder as well as setting the state, so that preferences and snapshot
        // agree that access is not granted.
        noFolder.notificationFolderBookmark.reset();
        list.push_back({noFolder, {"settings-diagnostics-not-authorized", [](UiTestEnvironment& e) {
                                       e.applySnapshot(snapshotIn(EngineSnapshot::State::needsPermission));
                                   }, 3}});

        list.push_back({complete, {"settings-about", [](UiTestEnvironment& e) {
                                       e.bridge().setInformationDictionary(
                                           {{"CFBundleShortVersionString", std::string("1.4")},
                                            {"CFBundleVersion", std::string("27")}});
                                   },
                                   4, {}, [](UiTestEnvironment& e) {
                                       // The product configuration is filled in before the model
                                       // is made, whereas the version numbers go through the
                                       // bridge, which prepare can use afterwards.
                                       e.base.productConfiguration.siteURL =
                                           boost::urls::url("https://quillmark.example.com");
                                   }}});
        list.push_back({complete, {"settings-about-links", [](UiTestEnvironment&) {}, 4,
                                   [](QQuickView& v, UiTestEnvironment&) { scrollToEnd(v, "aboutPane"); },
                                   [](UiTestEnvironment& e) {
                                       e.base.productConfiguration.siteURL =
                                           boost::urls::url("https://quillmark.example.com");
                                   }}});
        list.push_back({complete, {"settings-about-no-site", [](UiTestEnvironment& e) {
                                       // An empty dictionary leaves the pane without version
                                       // numbers, and with no before step the site address keeps
                                       // its default.
                                       e.bridge().setInformationDictionary({});
                                   },
                                   4}});
        list.push_back({complete, {"settings-about-notice-end", [](UiTestEnvironment& e) {
                                       // The notice leaves too little room: the pane scrolls.
                                       e.bridge().setInformationDictionary({});
                                       e.model().copyDiagnostics();
                                   },
                                   4, [](QQuickView& v, UiTestEnvironment&) { scrollToEnd(v, "aboutPane"); }}});

        // The updates card in each state, scrolled into view, against the local product site.
        auto showCard = [](QQuickView& v, UiTestEnvironment&) {
            SettingsWindowHarness::scrollIntoView(itemIn(v.rootObject(), QStringLiteral("updatesCard")));
            // The progress indicator fades in.
            QTest::qWait(400);
        };
        // Runs as the before step, so the model is made with the local update site already in its
        // configuration.
        auto installSite = [&](UiTestEnvironment& e) { updates.install(e.base); };
        // Gives the update scenes what they share: the complete setup, the About tab, the scroll
        // to the card and the local site. What differs is the name and the operation that prepare
        // starts.
        auto updateScene = [&](const char* name, std::function<void(UiTestEnvironment&)> prepare) {
            list.push_back({complete, {name, std::move(prepare), 4, showCard, installSite}});
        };
        updateScene("settings-updates-not-checked", [](UiTestEnvironment&) {});
        updateScene("settings-updates-checking", [&](UiTestEnvironment& e) {
            // The delayed answer holds the card in "checking" while the window is shown and
            // grabbed. An immediate one could move it on to "result" first.
            updates.server.enqueue(TestUpdateSite::descriptorAnswer(updates.descriptor()).withDelay(10s));
            startUpdateOperation(e, &ModelBridge::checkForUpdates, "checking");
        });
        updateScene("settings-updates-available", [&](UiTestEnvironment& e) { check(e, updates.descriptor()); });
        updateScene("settings-updates-newer-system-needed",
                    [&](UiTestEnvironment& e) { check(e, updates.descriptor("1.5.0", "20", "16.0")); });
        updateScene("settings-updates-no-newer",
                    [&](UiTestEnvironment& e) { check(e, updates.descriptor("1.4.0", "12")); });
        updateScene("settings-updates-downloading", [&](UiTestEnvironment& e) {
            // A download needs a finished check first, so the scenes that download begin with an
            // available update.
            check(e, updates.descriptor());
            // As with the check, the delay keeps the download under way until the picture is
            // taken.
            updates.server.enqueue(TestUpdateSite::imageAnswer(updates.image).withDelay(10s));
            startUpdateOperation(e, &ModelBridge::downloadUpdate, "downloading");
        });
        updateScene("settings-updates-ready", [&](UiTestEnvironment& e) {
            check(e, updates.descriptor());
            startUpdateOperation(e, &ModelBridge::downloadUpdate, "ready");
        });
        updateScene("settings-updates-download-failed", [&](UiTestEnvironment& e) {
            check(e, updates.descriptor());
            // Queued after the check has used up its own answer, so the 404 goes to the download
            // request.
            updates.server.enqueue(TestResponse::json(404, "{}"));
            startUpdateOperation(e, &ModelBridge::downloadUpdate, "downloadFailed");
        });
        updateScene("settings-updates-failed", [&](UiTestEnvironment& e) {
            // Here the check itself gets the error, so the card ends in "failed" rather than
            // "downloadFailed".
            updates.server.enqueue(TestResponse::json(500, "{}"));
            startUpdateOperation(e, &ModelBridge::checkForUpdates, "failed");
        });
        // Added by hand because updateScene would install the local site, and this card is to be
        // shown without one.
        list.push_back({complete, {"settings-updates-unavailable", [](UiTestEnvironment&) {}, 4, showCard}});
        return list;
    }();

    // Desktop entries for the Apps pane's names.
    std::filesystem::remove_all(applications);
    writeDesktopEntry(applications / "applications", "org.gnome.Calendar", "Calendar");
    writeDesktopEntry(applications / "applications", "org.gnome.Evolution", "Evolution");
    writeDesktopEntry(applications / "applications", "org.mozilla.firefox", "Firefox Web Browser");
    writeDesktopEntry(applications / "applications", "org.telegram.desktop", "Telegram Desktop");
    // Points the user's data folder at a path that is not created, so apps installed on this
    // machine do not get into the pictures. The search path below names the parent folder, since
    // desktop entries are looked up in its "applications" subfolder.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((applications / "none").string()));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(applications.string()));

    // The environment is local to the loop body, so a notice, snapshot or preference from one
    // scene cannot appear in the next.
    for (const auto& [preferences, scene] : scenes) {
        UiTestEnvironment environment;
        environment.storePreferences(preferences);
        if (scene.before) {
            scene.before(environment);
        }
        environment.model();
        scene.prepare(environment);
        environment.settle();
        auto view = environment.show(QStringLiteral("SettingsRootView.qml"), QSize(650, 520));
        // Tab 0, General, is the one the window opens with and needs no switch.
        if (scene.tab != 0) {
            itemIn(view->rootObject(), QStringLiteral("settingsTabs"))->setProperty("currentIndex", scene.tab);
            UiTestEnvironment::settle();
        }
        if (scene.act) {
            scene.act(*view, environment);
        }
        UiTestEnvironment::settle();
        QTest::qWait(50);
        const QImage image = view->grabWindow();
        const QString path = QDir(outputFolder).filePath(QString::fromLatin1(scene.name) + suffix + QStringLiteral(".png"));
        // A null image means that the window could not be grabbed; it is counted like a failed
        // save, and the run goes on with the next scene.
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        // Prints the size in device pixels: at a scale of 2, the 650 by 520 window gives 1300 ×
        // 1040.
        std::printf("%s (%d × %d)\n", qPrintable(path), image.width(), image.height());
        // A check or download still waiting for its answer ends with its scene.
        environment.model().cancelUpdateOperation();
    }
    std::filesystem::remove_all(applications);
    return failures;
}

} // namespace quillmark::testing
