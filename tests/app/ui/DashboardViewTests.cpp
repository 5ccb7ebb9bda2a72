// The dashboard against a real model: the status card per state, the diagnostic message, the
// lines of the card, the banner and the quota card, the tiles and the switch.

#include "UiTestEnvironment.hpp"
#include "delivery/DeliveryQuotaWarningLevel.hpp"
#include "model/AppModel.hpp"

#include <QQuickView>

#include <gtest/gtest.h>

namespace quillmark::testing {
namespace {

using State = EngineSnapshot::State;

// The other fields keep their initial values, so a test sets only what it is about.
EngineSnapshot snapshotIn(State state) {
    EngineSnapshot snapshot = EngineSnapshot::initial();
    snapshot.state = state;
    return snapshot;
}

class DashboardViewTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The preferences are stored before the view is shown, so the dashboard opens with setup
        // already completed.
        environment.storePreferences(UiTestEnvironment::completedSetup());
        view = environment.show(QStringLiteral("DashboardView.qml"), QSize(760, 700));
        root = view->rootObject();
    }

    QQuickItem* item(const char* name) { return findItem(root, QString::fromLatin1(name)); }
    // The named item must exist in the view, as the result of the lookup is used at once.
    QString text(const char* name) { return item(name)->property("text").toString(); }

    // Members are destroyed in reverse order, so the view goes before the environment it was shown
    // from. The root item belongs to the view and is not deleted here.
    UiTestEnvironment environment;
    std::unique_ptr<QQuickView> view;
    QQuickItem* root = nullptr;
};

TEST_F(DashboardViewTests, EachStateHasItsSymbolColourAndExplanationUnlessADiagnosticMessageReplacesIt) {
    struct Case {
        State state;
        const char* symbol;
        const char* detail;
        QColor colour;
    };
    const QColor secondary = environment.secondaryColour();
    // Stopped and paused share a symbol and a colour, so only the explanation tells them apart.
    // The same holds for the colour of needsPermission and error, which differ in symbol and text.
    const Case cases[] = {
        {State::stopped, "pause.circle.fill", "Forwarding is currently stopped.", secondary},
        {State::starting, "arrow.trianglehead.2.clockwise.rotate.90", "Opening the read-only database and delivery queue.",
         QColor(QStringLiteral("#007AFF"))},
        {State::forwarding, "checkmark.circle.fill", "Watching Notification Center for new alerts.",
         QColor(QStringLiteral("#34C759"))},
        {State::paused, "pause.circle.fill",
         "Notifications received while paused are skipped and won\u2019t be sent later.", secondary},
        {State::needsPermission, "lock.trianglebadge.exclamationmark.fill",
         "Reauthorize the Notification Center db2 folder in Settings.", QColor(QStringLiteral("#FF9500"))},
        {State::error, "exclamationmark.triangle.fill", "Open Diagnostics for the next step.",
         QColor(QStringLiteral("#FF9500"))},
    };
    for (const Case& c : cases) {
        // A fresh snapshot per case, so the diagnostic message set at the end of one round doesn't
        // hide the next state's own explanation.
        EngineSnapshot snapshot = snapshotIn(c.state);
        environment.applySnapshot(snapshot);
        const std::string state(rawValue(c.state));
        EXPECT_EQ(item("statusSymbol")->property("name").toString(), QString::fromLatin1(c.symbol)) << state;
        EXPECT_EQ(item("statusSymbol")->property("color").value<QColor>(), c.colour) << state;
        // The paused text has a curly apostrophe, which is several bytes in UTF-8; reading it as
        // Latin-1 would turn it into several wrong characters.
        EXPECT_EQ(text("statusDetail"), QString::fromUtf8(c.detail)) << state;
        EXPECT_EQ(text("statusTitle"), QString::fromStdString(environment.model().statusTitle())) << state;
        EXPECT_EQ(item("statusPill")->property("title").toString(), text("statusTitle")) << state;

        // Same state, now with a message: only the explanation gives way to it.
        snapshot.diagnosticMessage = "The ntfy server address is invalid.";
        environment.applySnapshot(snapshot);
        EXPECT_EQ(text("statusDetail"), QStringLiteral("The ntfy server address is invalid.")) << state;
    }
}

TEST_F(DashboardViewTests, TheStatusCardHasALastDeliveredLineOnlyWithADeliveryDate) {
    EngineSnapshot snapshot = snapshotIn(State::forwarding);
    environment.applySnapshot(snapshot);
    QQuickItem* lastDelivered = item("lastDelivered");
    EXPECT_FALSE(isShown(lastDelivered));
    // The height without a delivery date is the baseline; the extra line must make the block grow
    // below, which shows that a hidden line takes up no room.
    const double twoLines = item("statusLines")->height();

    snapshot.lastDeliveredAt = std::chrono::system_clock::now() - std::chrono::minutes(5);
    environment.applySnapshot(snapshot);
    ASSERT_TRUE(isShown(lastDelivered));
    EXPECT_EQ(lastDelivered->property("text").toString(), QStringLiteral("Last delivered 5 minutes ago"));
    EXPECT_GT(item("statusLines")->height(), twoLines);

    // A full day back reads as "yesterday" and not as a number of hours.
    snapshot.lastDeliveredAt = std::chrono::system_clock::now() - std::chrono::hours(24);
    environment.applySnapshot(snapshot);
    EXPECT_EQ(lastDelivered->property("text").toString(), QStringLiteral("Last delivered yesterday"));
}

TEST_F(DashboardViewTests, TheBannerStandsAboveTheQuotaCardAndTheCardOnlyShowsAWarning) {
    EngineSnapshot snapshot = snapshotIn(State::forwarding);
    environment.applySnapshot(snapshot);
    QQuickItem* banner = item("noticeBanner");
    QQuickItem* quota = item("quotaWarningCard");
    EXPECT_FALSE(isShown(banner));
    EXPECT_FALSE(isShown(quota)) << "no card at the normal level";

    // The level and the count are set by hand and separately, so this tests how the card shows
    // them, not how a level follows from a count.
    snapshot.publicNtfyQuotaWarningLevel = DeliveryQuotaWarningLevel::documentedLimitReached;
    snapshot.publicNtfyPublishesLast24Hours = 251;
    environment.applySnapshot(snapshot);
    // Copying the link is used here for its side effect: it leaves a notice in the model, which is
    // what the banner shows.
    environment.model().copyTopicLink();
    // Lets the view take in the notice and lay itself out before positions are compared.
    environment.settle();
    ASSERT_TRUE(isShown(banner));
    ASSERT_TRUE(isShown(quota));
    // Scene coordinates grow downwards, so the banner's bottom edge must have a smaller y than the
    // card's top edge. Mapping both to the scene makes them comparable whatever their parents are.
    EXPECT_LT(banner->mapToScene(QPointF(0, banner->height())).y(), quota->mapToScene(QPointF(0, 0)).y());
    EXPECT_TRUE(accessibleName(quota).startsWith(QStringLiteral("Public ntfy quota warning")));
    EXPECT_TRUE(accessibleName(quota).contains(QStringLiteral("251 messages")));

    click(*view, findItem(banner, QStringLiteral("dismissButton")));
    environment.settle();
    // Dismissing must clear the notice in the model; hiding only the banner would leave the two
    // out of step.
    EXPECT_FALSE(environment.model().notice().has_value());
    EXPECT_FALSE(isShown(banner));
}

TEST_F(DashboardViewTests, TilesShowCountsAsPlainDigits) {
    EngineSnapshot snapshot = snapshotIn(State::forwarding);
    // Four digits would show a thousands separator if the number were formatted for a locale. The
    // other tile gets a single digit, so the equal widths checked below don't depend on the length
    // of the text.
    snapshot.forwardedThisSession = 1234;
    snapshot.pendingCount = 1;
    environment.applySnapshot(snapshot);
    EXPECT_EQ(findItem(item("forwardedTile"), QStringLiteral("tileValue"))->property("text").toString(),
              QStringLiteral("1234"));
    EXPECT_EQ(findItem(item("waitingTile"), QStringLiteral("tileValue"))->property("text").toString(),
              QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(item("forwardedTile")->width(), item("waitingTile")->width());
}

TEST_F(DashboardViewTests, TheSwitchPausesAndNeedsAConfirmedTest) {
    QQuickItem* toggle = item("forwardingSwitch");
    ASSERT_TRUE(toggle->isEnabled());
    EXPECT_EQ(accessibleName(toggle), QStringLiteral("Forwarding"));
    click(*view, toggle);
    environment.settle();
    EXPECT_TRUE(environment.model().preferences().isPaused);

    // Rotating the topic clears the confirmed test (and keeps forwarding paused).
    environment.run([&]() -> boost::asio::awaitable<void> { co_await environment.model().rotateTopic(); });
    environment.settle();
    ASSERT_FALSE(environment.model().preferences().successfulPhoneTest);
    EXPECT_FALSE(toggle->isEnabled());
    // A click on the disabled switch must change nothing. Forwarding was paused by the first
    // click, so a click that got through would show up as isPaused turning false.
    click(*view, toggle);
    environment.settle();
    EXPECT_TRUE(environment.model().preferences().isPaused);
    EXPECT_FALSE(toggle->property("checked").toBool());
}

TEST(DashboardSendTestTests, SendPhoneTestIsDisabledWhileATestIsInFlightAndItsOutcomeIsTheNotice) {
    // Uses its own environment instead of the fixture, whose SetUp has already opened the view
    // with the standard preferences before a test body can change the endpoint.
    UiTestEnvironment environment;
    StoredPreferences preferences = UiTestEnvironment::completedSetup();
    // Nothing listens there: the test fails quickly, and only on this machine.
    preferences.endpoint = "https://127.0.0.1:9";
    environment.storePreferences(preferences);
    auto view = environment.show(QStringLiteral("DashboardView.qml"), QSize(760, 700));
    QQuickItem* button = findItem(view->rootObject(), QStringLiteral("sendTestButton"));
    ASSERT_TRUE(button->isEnabled());
    click(*view, button);
    // The order of the two waits matters. The button may still be enabled right after the click,
    // so waiting only for the enabled state could succeed before the test had begun. Seeing it
    // disabled first proves that the second wait ends with the outcome.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return !button->isEnabled(); }));
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return button->isEnabled(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(environment.model().isSendingTest());
    // The refused connection comes back as a notice for the user, and the banner below shows that
    // same notice.
    EXPECT_EQ(environment.model().notice(),
              std::optional<std::string>(
                  "The ntfy server could not be reached. Check your internet connection and server address."));
    environment.settle();
    EXPECT_TRUE(isShown(findItem(view->rootObject(), QStringLiteral("noticeBanner"))));
}

TEST_F(DashboardViewTests, ThePrivacyNoteNamesTheModeAndTheActionsReachTheShell) {
    // The expected text is built from the model's current mode, so the note is checked against the
    // preferences and not against a fixed title.
    EXPECT_EQ(text("privacyMode"), QStringLiteral("Current privacy mode: ") +
                                       QString::fromStdString(title(environment.model().preferences().privacyMode)));
    click(*view, item("settingsButton"));
    // The environment stands in for the shell and counts the requests, so exactly one click must
    // arrive as exactly one.
    EXPECT_EQ(environment.settingsShown, 1);
    EXPECT_TRUE(item("sendTestButton")->isEnabled());
}

} // namespace
} // namespace quillmark::testing
