// The main window, its content, the launch sequence and the tray item's name, against a real
// model with the scripted engine.

#include "UiTestEnvironment.hpp"
#include "model/AppModel.hpp"
#include "ui/AppDelegate.hpp"
#include "ui/TrayItem.hpp"
#include "ui/WindowCoordinator.hpp"

#include <QPointer>
#include <QQuickView>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmark::testing {
namespace {

// Exercises the window coordinator, the app delegate and the tray item over a real model. The
// window tests go through a coordinator built on first use and read which QML file the rootScreen
// item has loaded. The launch tests hand the delegate the environment's own main window instead
// and count how often it was shown. Launch, shutdown and model changes finish later than the call
// that starts them, so a test settles or waits before it reads a result. Stored preferences decide
// between onboarding and dashboard, and so are put in place before the window or delegate that
// depends on them.
class MainWindowTests : public ::testing::Test {
protected:
    // Building on first use lets a test store its preferences before any window exists. Later
    // calls return the same coordinator, which the checks for an unchanged window pointer depend
    // on.
    WindowCoordinator& coordinator() {
        if (!m_coordinator) {
            m_coordinator = std::make_unique<WindowCoordinator>(environment.engine);
            m_coordinator->setModel(&environment.bridge());
        }
        return *m_coordinator;
    }

    // Call showMainWindow() first, because the window pointer is dereferenced here as it comes.
    // The item is looked up anew on each call, so nothing is kept across a change of content.
    QQuickItem* screen() {
        return findItem(coordinator().mainWindow()->rootObject(), QStringLiteral("rootScreen"));
    }
    // Keeps only the last part of the URL, so a source ending in "/DashboardView.qml" compares as
    // "DashboardView.qml" wherever the QML files are stored.
    QString screenFile() { return screen()->property("source").toUrl().fileName(); }

    // Must stay declared before m_coordinator. Members are destroyed in reverse order, so the
    // coordinator goes while the engine and bridge it was given still exist.
    UiTestEnvironment environment;

private:
    std::unique_ptr<WindowCoordinator> m_coordinator;
};

TEST_F(MainWindowTests, TheOneWindowIsCentredSizedTitledAndOnlyHiddenOnClose) {
    coordinator().showMainWindow();
    QQuickView* window = coordinator().mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QSize(760, 700));
    EXPECT_EQ(window->title(), QStringLiteral("Quillmark"));
    const QRect area = window->screen()->availableGeometry();
    // Integer division gives the comparison a tolerance of a few pixels: centres at 960 and 963
    // both become 240, while 959 becomes 239.
    EXPECT_EQ(window->geometry().center().x() / 4, area.center().x() / 4);
    EXPECT_EQ(window->geometry().center().y() / 4, area.center().y() / 4);

    // The pointer is used again after this, so closing has to hide the window without deleting it.
    window->close();
    environment.settle();
    EXPECT_FALSE(window->isVisible());
    coordinator().showMainWindow();
    EXPECT_EQ(coordinator().mainWindow(), window) << "the same window comes back";
    EXPECT_TRUE(window->isVisible());
    // Showing it while it is visible creates nothing new either.
    coordinator().showMainWindow();
    EXPECT_EQ(coordinator().mainWindow(), window);
}

TEST_F(MainWindowTests, TheContentSwitchesBetweenOnboardingAndTheDashboardInPlace) {
    StoredPreferences preferences = UiTestEnvironment::completedSetup();
    // Only this flag differs from a finished setup, so it alone accounts for the screen that
    // appears.
    preferences.onboardingComplete = false;
    environment.storePreferences(preferences);
    coordinator().showMainWindow();
    QQuickView* window = coordinator().mainWindow();
    environment.settle();
    EXPECT_EQ(screenFile(), QStringLiteral("OnboardingView.qml"));

    environment.run([&]() -> boost::asio::awaitable<void> { co_await environment.model().completeOnboarding(); });
    ASSERT_TRUE(environment.model().preferences().onboardingComplete);
    environment.settle();
    EXPECT_EQ(coordinator().mainWindow(), window);
    EXPECT_EQ(screenFile(), QStringLiteral("DashboardView.qml"));
    EXPECT_NE(findObject(window->rootObject(), QStringLiteral("statusCard")), nullptr);
    EXPECT_EQ(window->minimumSize(), QSize(680, 500)) << "the dashboard's smallest size";

    environment.run([&]() -> boost::asio::awaitable<void> { co_await environment.model().resetSetup(); });
    environment.settle();
    EXPECT_FALSE(environment.model().preferences().onboardingComplete);
    EXPECT_EQ(coordinator().mainWindow(), window);
    EXPECT_EQ(screenFile(), QStringLiteral("OnboardingView.qml"));
}

TEST_F(MainWindowTests, AFirstLaunchRefreshesOnceThenOpensTheWindow) {
    AppDelegate delegate(environment.model(), environment.mainContext.get_executor(), *environment.base.mainWindow,
                         true);
    delegate.applicationDidFinishLaunching();
    // The launch call returns before the sequence is done, so the counts below mean something only
    // after this wait.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return delegate.isLaunchFinished(); }));
    EXPECT_TRUE(environment.model().didLaunch());
    EXPECT_EQ(environment.base.scriptedEngine->count("stop"), 1u) << "the launch refresh ran";
    EXPECT_EQ(environment.base.mainWindow->shown, 1);
    EXPECT_EQ(environment.model().statusTitle(), "Setup required");

    // A second run only repeats the last step.
    environment.run([&]() -> boost::asio::awaitable<void> { co_await delegate.launchSequence(); });
    EXPECT_EQ(environment.base.scriptedEngine->count("stop"), 1u);
    EXPECT_EQ(environment.base.mainWindow->shown, 2);

    delegate.applicationShouldHandleReopen();
    EXPECT_EQ(environment.base.mainWindow->shown, 3);
}

TEST_F(MainWindowTests, ALaunchAfterSetupOpensNoWindowUnlessThereIsNoTray) {
    for (const bool tray : {true, false}) {
        // Each pass needs its own environment, because the model remembers that it has launched
        // and the counts start from zero only in a new one.
        UiTestEnvironment launched;
        launched.storePreferences(UiTestEnvironment::completedSetup());
        AppDelegate delegate(launched.model(), launched.mainContext.get_executor(), *launched.base.mainWindow, tray);
        delegate.applicationDidFinishLaunching();
        ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return delegate.isLaunchFinished(); }));
        EXPECT_EQ(launched.base.scriptedEngine->count("start"), 1u) << "every gate passed";
        EXPECT_EQ(launched.base.mainWindow->shown, tray ? 0 : 1) << "tray " << tray;

        // Shutdown also finishes later. Waiting for it keeps the delegate and the environment
        // alive until it is through, since both are destroyed at the end of the pass.
        delegate.applicationWillTerminate();
        ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return delegate.isShutdownFinished(); }));
        EXPECT_TRUE(launched.model().isShuttingDown());
    }
}

TEST_F(MainWindowTests, TheTrayItemsNameAndSymbolFollowTheState) {
    environment.storePreferences(UiTestEnvironment::completedSetup());
    TrayItem tray(environment.engine, environment.bridge());
    EXPECT_EQ(tray.accessibleName(), QStringLiteral("Quillmark, Stopped"));
    EXPECT_EQ(tray.symbolName(), QStringLiteral("bell.slash"));
    struct Case {
        EngineSnapshot::State state;
        const char* name;
        const char* symbol;
    };
    const Case cases[] = {
        {EngineSnapshot::State::starting, "Quillmark, Starting\u2026", "bell.badge"},
        {EngineSnapshot::State::forwarding, "Quillmark, Forwarding", "bell.and.waves.left.and.right.fill"},
        {EngineSnapshot::State::paused, "Quillmark, Paused", "bell.slash"},
        {EngineSnapshot::State::needsPermission, "Quillmark, Needs access", "bell.badge.exclamationmark"},
        {EngineSnapshot::State::error, "Quillmark, Needs attention", "bell.badge.exclamationmark"},
    };
    for (const Case& c : cases) {
        // Starting from the initial snapshot each time keeps anything from the previous case out
        // of this one.
        EngineSnapshot snapshot = EngineSnapshot::initial();
        snapshot.state = c.state;
        environment.applySnapshot(snapshot);
        // The name needs UTF-8 decoding because "Starting…" ends in a non-ASCII character; the
        // symbol names are plain ASCII.
        EXPECT_EQ(tray.accessibleName(), QString::fromUtf8(c.name));
        EXPECT_EQ(tray.symbolName(), QString::fromLatin1(c.symbol));
    }
}

TEST_F(MainWindowTests, ThePanelIsMadeWhenItOpensAndReleasedWhenItCloses) {
    environment.storePreferences(UiTestEnvironment::completedSetup());
    TrayItem tray(environment.engine, environment.bridge());
    tray.showPanel(QRect(600, 0, 24, 24));
    QQuickView* panel = tray.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->width(), 320);
    EXPECT_TRUE(panel->flags().testFlag(Qt::FramelessWindowHint));
    // Nothing composites here: transparent corners would show black, so the panel is square.
    EXPECT_EQ(panel->color().alpha(), 255);
    EXPECT_EQ(panel->rootObject()->property("radius").toReal(), 0.0);
    panel->rootObject()->setProperty("showCopyLinkConfirmation", true);
    QPointer<QQuickView> closed(panel);
    tray.hidePanel();
    EXPECT_EQ(tray.panel(), nullptr);
    EXPECT_TRUE(UiTestEnvironment::waitFor([&] { return closed.isNull(); }));
    // It opens afresh: no confirmation left over from before.
    tray.showPanel(QRect(600, 0, 24, 24));
    ASSERT_NE(tray.panel(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.panel()));
    EXPECT_FALSE(tray.panel()->rootObject()->property("showCopyLinkConfirmation").toBool());
}

TEST_F(MainWindowTests, TheHiddenMainWindowKeepsItsContentAndReleasesItsPlatformWindow) {
    coordinator().showMainWindow();
    QQuickView* window = coordinator().mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QQuickItem* root = window->rootObject();
    window->close();
    EXPECT_TRUE(UiTestEnvironment::waitFor([&] { return window->handle() == nullptr; }));
    coordinator().showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(coordinator().mainWindow(), window);
    EXPECT_EQ(window->rootObject(), root) << "the same content, with its state";
}

} // namespace
} // namespace quillmark::testing
