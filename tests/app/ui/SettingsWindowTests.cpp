// The settings window: the notice above the tabs, the tabs themselves, the General pane's
// switches, the privacy picker, launch at login and the folder access, and the About pane.

#include "SettingsWindowHarness.hpp"
#include "ui/WindowCoordinator.hpp"
#include "model/AppModel.hpp"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickView>

#include <gtest/gtest.h>

namespace quillmark::testing {
namespace {

using State = EngineSnapshot::State;

// Fixture for the window's tests. A test states its stored preferences through open(), acts on the
// window, and reads the result both from the QML properties and from the model, so a view that
// merely looks right does not pass.
class SettingsWindowTests : public ::testing::Test {
protected:
    // The order matters. The model is made once, by the first call of model(), and later calls
    // return that same object, so the preferences have to be in the store beforehand for start-up
    // to read them. The window comes last and shows a model that has finished starting.
    void open(const StoredPreferences& preferences) {
        environment.storePreferences(preferences);
        environment.model();
        window.open();
    }

    // The state the engine's loop would report after the refresh the flows start.
    void engineReports(State state) {
        // Starts from the model's present snapshot so that the state alone changes and the
        // counters and other values keep what they had.
        EngineSnapshot snapshot = environment.model().snapshot();
        snapshot.state = state;
        environment.applySnapshot(snapshot);
    }

    // The scripted engine records its calls by name, and the tests take one "stop" as one refresh.
    // The count is cumulative from the start of the test, so a second change is expected to give
    // 2, not 1.
    std::size_t refreshes() { return environment.base.scriptedEngine->count("stop"); }

    QString valueText(const QString& row) { return window.item(row)->property("label").toString(); }

    // Declared before the window because members are destroyed in reverse order: the window goes
    // first, while the environment it was built from still exists.
    UiTestEnvironment environment;
    SettingsWindowHarness window{environment};
};

TEST_F(SettingsWindowTests, theNoticeTakesItsHeightFromTheTabsUntilDismissed) {
    // With no notice the banner takes no room at all: the tabs start at 0 and have the full 520 of
    // the window.
    open(UiTestEnvironment::completedSetup());
    QQuickItem* tabView = window.item(QStringLiteral("settingsTabView"));
    QQuickItem* banner = window.item(QStringLiteral("settingsNotice"));
    EXPECT_DOUBLE_EQ(window.root()->width(), 650.0);
    EXPECT_DOUBLE_EQ(window.root()->height(), 520.0);
    EXPECT_FALSE(isShown(banner));
    EXPECT_DOUBLE_EQ(tabView->y(), 0.0);
    EXPECT_DOUBLE_EQ(tabView->height(), 520.0);

    // Copying the diagnostics is simply a short way to raise a notice; what is copied plays no
    // part here.
    environment.model().copyDiagnostics();
    environment.settle();
    // An assertion that stops the test, because the next check dereferences the optional notice.
    ASSERT_TRUE(isShown(banner));
    EXPECT_EQ(itemIn(banner, QStringLiteral("noticeMessage"))->property("text").toString(),
              QString::fromStdString(*environment.model().notice()));
    EXPECT_DOUBLE_EQ(banner->x(), 14.0);
    EXPECT_DOUBLE_EQ(banner->y(), 14.0);
    // A margin of 14 on either side leaves 622 for the banner.
    EXPECT_DOUBLE_EQ(banner->width(), 650.0 - 28.0);
    // The tabs begin right at the banner's lower edge, and the top margin of 14 comes out of their
    // height too. A banner 40 high would put them at 54 and leave them 466.
    EXPECT_DOUBLE_EQ(tabView->y(), 14.0 + banner->height());
    EXPECT_DOUBLE_EQ(tabView->height(), 520.0 - 14.0 - banner->height());

    window.click(itemIn(banner, QStringLiteral("dismissButton")));
    EXPECT_EQ(environment.model().notice(), std::nullopt);
    EXPECT_FALSE(isShown(banner));
    EXPECT_DOUBLE_EQ(tabView->height(), 520.0);
}

TEST_F(SettingsWindowTests, noTextOnAnyTabIsReadAsMarkup) {
    open(UiTestEnvironment::completedSetup());
    // Raises a notice first, so that the banner's text is among those examined.
    environment.model().copyDiagnostics();
    environment.settle();
    for (const auto tab : {SettingsWindowHarness::general, SettingsWindowHarness::connection,
                           SettingsWindowHarness::apps, SettingsWindowHarness::diagnostics,
                           SettingsWindowHarness::about}) {
        window.chooseTab(tab);
        // The walk starts at the window's root and does not skip hidden items, so the banner and
        // the tab titles are examined again on every tab.
        const QStringList texts = textsReadAsMarkup(window.root());
        EXPECT_TRUE(texts.isEmpty()) << "tab " << tab << ": " << qPrintable(texts.join(QStringLiteral(" | ")));
    }
}

TEST_F(SettingsWindowTests, fiveTabsInOrderOpeningOnGeneral) {
    open(UiTestEnvironment::completedSetup());
    const QStringList titles{"General", "Connection", "Apps", "Diagnostics", "About"};
    for (int index = 0; index < titles.size(); ++index) {
        // The tabs are named by position, settingsTab0 to settingsTab4, so a changed order fails
        // here even when all the titles are present.
        EXPECT_EQ(window.item(QStringLiteral("settingsTab%1").arg(index))->property("text").toString(), titles[index]);
    }
    QQuickItem* panes = window.item(QStringLiteral("settingsPanes"));
    EXPECT_EQ(panes->property("currentIndex").toInt(), 0);
    window.chooseTab(SettingsWindowHarness::diagnostics);
    // Counting from zero, Diagnostics is the fourth title and so index 3.
    EXPECT_EQ(panes->property("currentIndex").toInt(), 3);
    // One item from the chosen pane and one from General: the index alone would not prove that the
    // panes really changed places on screen.
    EXPECT_TRUE(isShown(window.item(QStringLiteral("engineRow"))));
    EXPECT_FALSE(isShown(window.item(QStringLiteral("forwardToggle"))));
}

TEST_F(SettingsWindowTests, theWindowIsMadeAtItsFixedSizeAndReleasedWhenClosed) {
    // This test drives a coordinator of its own instead of the harness, since making and releasing
    // the window is the coordinator's work. It is a local, so it is gone before the fixture's
    // engine and bridge.
    WindowCoordinator coordinator(environment.engine);
    coordinator.setModel(&environment.bridge());
    coordinator.showSettingsWindow();
    QQuickView* first = coordinator.settingsWindow();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    EXPECT_EQ(first->size(), QSize(650, 520));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(first->minimumSize(), QSize(650, 520));
    EXPECT_EQ(first->maximumSize(), QSize(650, 520));
    EXPECT_EQ(first->title(), QStringLiteral("Quillmark Settings"));
    // Taken before the close. The guarded pointer turns null when the view is deleted, whereas the
    // plain pointer would dangle and must not be used after this point.
    QPointer<QQuickView> closed(first);
    first->close();
    // Nothing of the closed window stays while the tray alone shows.
    EXPECT_EQ(coordinator.settingsWindow(), nullptr);
    // The coordinator gives up its pointer at once, but the view itself may be deleted later from
    // the event loop, hence a wait and not a direct check.
    EXPECT_TRUE(UiTestEnvironment::waitFor([&] { return closed.isNull(); }));
    coordinator.showSettingsWindow();
    QQuickView* second = coordinator.settingsWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(second));
    EXPECT_EQ(second->size(), QSize(650, 520));
    // Showing it while it is open raises the same window.
    coordinator.showSettingsWindow();
    // Compares the pointers: a second window with the same size and title would not do.
    EXPECT_EQ(coordinator.settingsWindow(), second);
    coordinator.closeAll();
}

TEST_F(SettingsWindowTests, theForwardingSwitchNeedsAConfirmedPhoneTest) {
    open(StoredPreferences::initial);
    QQuickItem* control = window.item(QStringLiteral("forwardToggleSwitch"));
    EXPECT_FALSE(control->property("checked").toBool()) << "a new installation starts paused";
    EXPECT_FALSE(control->isEnabled());
    // The free click function sends the mouse event to the item's centre whether or not the item
    // is enabled, and it does not settle afterwards, so the test does that itself before looking.
    testing::click(window.view(), control);
    environment.settle();
    // Checks the model and the engine as well as the switch, because a click that got through
    // could change them while the switch still looked off.
    EXPECT_TRUE(environment.model().preferences().isPaused);
    EXPECT_EQ(refreshes(), 0u);
}

TEST_F(SettingsWindowTests, eachSwitchOfForwardingPausesOrResumesOnceAndThePillFollows) {
    open(UiTestEnvironment::completedSetup());
    QQuickItem* control = window.item(QStringLiteral("forwardToggleSwitch"));
    QQuickItem* pill = window.item(QStringLiteral("generalStatusPill"));
    // The pill needs a forwarding engine to start from; the stored preferences only say that
    // forwarding is not paused.
    engineReports(State::forwarding);
    EXPECT_TRUE(control->property("checked").toBool());
    EXPECT_EQ(pill->property("title").toString(), QStringLiteral("Forwarding"));

    window.click(control);
    EXPECT_TRUE(environment.model().preferences().isPaused);
    // Exactly one refresh. A switch that reacted both to the click and to the model's answer would
    // show up here as two.
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_FALSE(control->property("checked").toBool());
    // No engine report is fed in between the click and this check, so the pill has to follow the
    // pause without one.
    EXPECT_EQ(pill->property("engineState").toString(), QStringLiteral("paused")) << "the pause gate holds";
    EXPECT_EQ(pill->property("title").toString(), QStringLiteral("Paused"));

    window.click(control);
    EXPECT_FALSE(environment.model().preferences().isPaused);
    EXPECT_EQ(refreshes(), 2u);
    EXPECT_TRUE(control->property("checked").toBool());
    // Resuming does not jump straight back to "Forwarding": the pill stays at starting until the
    // engine reports, which the next call does.
    EXPECT_EQ(pill->property("engineState").toString(), QStringLiteral("starting"));
    engineReports(State::forwarding);
    EXPECT_EQ(pill->property("title").toString(), QStringLiteral("Forwarding"));
}

TEST_F(SettingsWindowTests, rotatingTheTopicTurnsTheSwitchOffAndDisablesIt) {
    open(UiTestEnvironment::completedSetup());
    QQuickItem* control = window.item(QStringLiteral("forwardToggleSwitch"));
    // Both starting values are asserted, or the checks at the end would also pass for a switch
    // that had been off and disabled all along.
    ASSERT_TRUE(control->isEnabled());
    ASSERT_TRUE(control->property("checked").toBool());
    // The rotation is a task that has to be run to its end. The closure holds a shared pointer, so
    // the model lives at least as long as the closure does.
    environment.run([model = environment.model().shared_from_this()] { return model->rotateTopic(); });
    environment.settle();
    // The confirmed phone test belonged to the old topic, so after the rotation the switch is back
    // where a new installation has it, off and disabled.
    EXPECT_FALSE(control->property("checked").toBool());
    EXPECT_FALSE(control->isEnabled());
}

TEST_F(SettingsWindowTests, thePrivacyPickerShowsTheModeAndItsDetail) {
    open(UiTestEnvironment::completedSetup());
    QQuickItem* picker = window.item(QStringLiteral("privacyPicker"));
    QQuickItem* detail = window.item(QStringLiteral("privacyModeDetail"));
    EXPECT_EQ(picker->property("count").toInt(), 3);
    // completedSetup() does not set a privacy mode, so this is also the check of the default one.
    EXPECT_EQ(picker->property("displayText").toString(), QStringLiteral("Title only"));
    EXPECT_EQ(detail->property("text").toString(), QStringLiteral("App name and title; message text is removed"));

    // The harness picks by the mode's stored value, "generic", while the picker displays "Generic
    // alert".
    window.pick(QStringLiteral("privacyPicker"), QStringLiteral("generic"));
    EXPECT_EQ(environment.model().preferences().privacyMode, PrivacyMode::generic);
    EXPECT_EQ(picker->property("displayText").toString(), QStringLiteral("Generic alert"));
    EXPECT_EQ(detail->property("text").toString(), QStringLiteral("App name plus “New notification” only"));
    // Kept so that the second pick can be compared with it; the check that follows pins it to one
    // refresh for one change.
    const std::size_t afterChange = refreshes();
    EXPECT_EQ(afterChange, 1u);

    window.pick(QStringLiteral("privacyPicker"), QStringLiteral("generic"));
    EXPECT_EQ(refreshes(), afterChange) << "the mode already chosen changes nothing";
}

TEST_F(SettingsWindowTests, launchAtLoginShowsTheServicesStatusEvenWhenAChangeFails) {
    // Set before open() so that the very first drawing of the switch already reads this status.
    environment.base.loginItem->currentStatus = LoginItemStatus::disabled;
    open(UiTestEnvironment::completedSetup());
    QQuickItem* control = window.item(QStringLiteral("launchAtLoginToggleSwitch"));
    EXPECT_FALSE(control->property("checked").toBool()) << "a switched-off entry is not enabled";

    window.click(control);
    // The click has to reach the service; the switch then shows the status the service reports
    // back.
    EXPECT_EQ(environment.base.loginItem->registerCalls, 1);
    EXPECT_TRUE(control->property("checked").toBool());

    // Changed behind the application's back: the next drawing reads the service again.
    environment.base.loginItem->currentStatus = LoginItemStatus::notRegistered;
    // Any report would serve: it is there to cause a redraw, and the forwarding state has no
    // bearing on the login item.
    engineReports(State::forwarding);
    EXPECT_FALSE(control->property("checked").toBool());

    environment.base.loginItem->failChanges = true;
    window.click(control);
    // The count rises to 2, which proves the change was attempted and refused, not skipped. The
    // status stays notRegistered, so the switch falls back to off.
    EXPECT_EQ(environment.base.loginItem->registerCalls, 2);
    EXPECT_FALSE(control->property("checked").toBool());
    EXPECT_EQ(environment.model().notice(),
              "macOS could not update Launch at Login. Check System Settings › General › Login Items.");
}

TEST_F(SettingsWindowTests, folderAccessIsRequiredUntilReauthorized) {
    StoredPreferences preferences = UiTestEnvironment::completedSetup();
    // The other preferences stay those of a finished setup, so the missing bookmark is the one
    // thing that can make the row say "Required".
    preferences.notificationFolderBookmark.reset();
    open(preferences);
    QQuickItem* value = window.item(QStringLiteral("folderAccessValue"));
    EXPECT_EQ(value->property("label").toString(), QStringLiteral("Required"));
    EXPECT_EQ(value->property("tint").value<QColor>(), QColor(QStringLiteral("#FF9500")));

    // The chooser's answer is prepared before the click because the request is made while the
    // click is handled. It is the very folder the application expects.
    environment.base.folderChooser->answer = environment.base.locations.expectedNotificationFolderURL;
    window.click(QStringLiteral("reauthorizeFolderButton"));
    EXPECT_EQ(environment.base.folderChooser->requests.size(), 1u);
    EXPECT_TRUE(environment.model().hasNotificationFolderBookmark());
    EXPECT_EQ(value->property("label").toString(), QStringLiteral("Authorized"));
    EXPECT_EQ(value->property("tint").value<QColor>(), QColor(QStringLiteral("#34C759")));
    EXPECT_EQ(environment.model().notice(), "Read-only Notification Center access is ready.");
}

// ---- About ----

class AboutPaneTests : public SettingsWindowTests {
protected:
    // A build with that information dictionary: its version line and its product site.
    void openAbout(const InfoDictionary& dictionary) {
        // The dictionary goes to two places. The configuration must be in the base before bridge()
        // is called, because that call makes the model out of the base if there is none yet; the
        // bridge gets its own copy of the values for the pane.
        environment.base.productConfiguration = QuillmarkProductConfiguration(dictionary);
        environment.bridge().setInformationDictionary(dictionary);
        open(UiTestEnvironment::completedSetup());
        window.chooseTab(SettingsWindowHarness::about);
    }
};

TEST_F(AboutPaneTests, theVersionLineFallsBackToZeroPointOneBuildOne) {
    struct Case {
        InfoDictionary dictionary;
        QString expected;
    };
    // Each key falls back by itself, so a lone "3.0" gives "Version 3.0 (1)". A value of the wrong
    // type counts as absent: the integer 2 and the boolean true give the same line as an empty
    // dictionary.
    const Case cases[] = {
        {{{"CFBundleShortVersionString", std::string("1.4")}, {"CFBundleVersion", std::string("27")}},
         QStringLiteral("Version 1.4 (27)")},
        {{}, QStringLiteral("Version 0.1 (1)")},
        {{{"CFBundleShortVersionString", std::int64_t{2}}, {"CFBundleVersion", true}}, QStringLiteral("Version 0.1 (1)")},
        {{{"CFBundleShortVersionString", std::string("3.0")}}, QStringLiteral("Version 3.0 (1)")},
    };
    openAbout({});
    for (const Case& c : cases) {
        // The dictionary is replaced while the pane is open, so the line also has to follow the
        // change.
        environment.bridge().setInformationDictionary(c.dictionary);
        environment.settle();
        EXPECT_EQ(window.text(QStringLiteral("versionLine")), c.expected);
    }
}

TEST_F(AboutPaneTests, theSitesThreePagesLieUnderItsAddress) {
    // The address has a path of its own, and the page names are added after it: "/app" becomes
    // "/app/privacy", not "/privacy".
    openAbout({{"QuillmarkSiteURL", std::string("https://quillmark.example.com/app")}});
    EXPECT_FALSE(isShown(window.item(QStringLiteral("linksUnavailable"))));
    const std::pair<const char*, const char*> links[] = {
        {"privacyLink", "https://quillmark.example.com/app/privacy"},
        {"supportLink", "https://quillmark.example.com/app/support"},
        {"termsLink", "https://quillmark.example.com/app/terms"},
    };
    for (const auto& [name, url] : links) {
        QQuickItem* link = window.item(QString::fromLatin1(name));
        EXPECT_TRUE(isShown(link)) << name;
        EXPECT_EQ(link->property("url").toString(), QString::fromLatin1(url));
    }
}

// TEST_P needs a fixture that is both a test and a holder of the parameter, hence the two bases.
class AboutPaneWithoutSiteTests : public AboutPaneTests, public ::testing::WithParamInterface<const char*> {};

TEST_P(AboutPaneWithoutSiteTests, onlyTheUnavailableTextShows) {
    InfoDictionary dictionary;
    // A null parameter means that the key is left out altogether. It must not reach std::string,
    // which cannot be built from a null pointer.
    if (GetParam() != nullptr) {
        dictionary["QuillmarkSiteURL"] = std::string(GetParam());
    }
    openAbout(dictionary);
    EXPECT_TRUE(isShown(window.item(QStringLiteral("linksUnavailable"))));
    EXPECT_EQ(window.text(QStringLiteral("linksUnavailable")),
              QStringLiteral("Online product links unavailable in this build"));
    for (const char* name : {"privacyLink", "supportLink", "termsLink"}) {
        EXPECT_FALSE(isShown(window.item(QString::fromLatin1(name)))) << name;
    }
    // And the updates card says why it cannot check.
    EXPECT_EQ(environment.bridge().updateState(), QStringLiteral("unavailable"));
    EXPECT_FALSE(isShown(window.item(QStringLiteral("checkUpdatesButton"))));
}

// No site address, and one that is not HTTPS.
INSTANTIATE_TEST_SUITE_P(Sites, AboutPaneWithoutSiteTests,
                         ::testing::Values(nullptr, "http://quillmark.example.com"));

TEST_F(AboutPaneTests, thePaneScrollsWhenTheWindowIsTooShort) {
    openAbout({});
    QQuickItem* pane = window.item(QStringLiteral("aboutPane"));
    // A notice above the tabs leaves the pane too little room for its items.
    environment.model().copyDiagnostics();
    environment.settle();
    // The premise of the test: the content really is taller than the pane, or the scrolling below
    // would move nothing.
    EXPECT_GT(pane->property("contentHeight").toReal(), pane->height());
    EXPECT_TRUE(pane->property("interactive").toBool());
    EXPECT_TRUE(isShown(window.item(QStringLiteral("aboutScrollBar"))));
    EXPECT_TRUE(window.text(QStringLiteral("publicServiceNote"))
                    .startsWith(QStringLiteral("The public ntfy.sh service")));

    // Scrolled to its end, nothing of the pane (the brand tile above all) shows over the notice
    // and the tabs: what lies above the pane does not change.
    const int paneTop = int(pane->mapToScene(QPointF(0, 0)).y());
    // The strip runs from the window's top to the pane's upper edge over the full width of 650.
    // The edge was cut down to a whole number, so no row of the pane slips in.
    const QImage before = window.view().grabWindow().copy(0, 0, 650, paneTop);
    // The largest scroll offset is the content's height less the pane's: 600 of content in a pane
    // of 440 would scroll by 160. Setting it directly avoids waiting for a flick to come to rest.
    pane->setProperty("contentY", pane->property("contentHeight").toReal() - pane->height());
    environment.settle();
    EXPECT_EQ(window.view().grabWindow().copy(0, 0, 650, paneTop), before);
}

} // namespace
} // namespace quillmark::testing
