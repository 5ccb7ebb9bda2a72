// The tray panel against a real model: what it shows before and after setup, the switch, the
// messages and counters, and the copy-link confirmation.

#include "UiTestEnvironment.hpp"
#include "delivery/DeliveryQuotaWarningLevel.hpp"
#include "model/AppModel.hpp"

#include <QQuickView>

#include <gtest/gtest.h>

namespace quillmark::testing {
namespace {

// Loads the tray panel's QML over a real model, finds its items by object name, and compares what
// they show with what the model holds. Data goes in as stored preferences and engine snapshots.
// Clicks come back out as changed preferences, clipboard contents or the environment's counters
// for windows and quitting. Every test builds its own environment, and all but the first begin
// from a finished setup, in one case altered so that the phone test is unconfirmed. The copy-link
// steps run against the dashboard as well, which offers the same confirmation.
const char* const actionRows[] = {"openQuillmarkRow", "sendTestRow", "copyLinkRow", "settingsRow", "quitRow"};

// Fills in only the state and the two counters. The diagnostic message and the quota warning keep
// their initial values, which the message test relies on when it expects both to be hidden.
EngineSnapshot forwardingSnapshot(std::int64_t sent, std::int64_t queued) {
    EngineSnapshot snapshot = EngineSnapshot::initial();
    snapshot.state = EngineSnapshot::State::forwarding;
    snapshot.forwardedThisSession = sent;
    snapshot.pendingCount = queued;
    return snapshot;
}

// The named item must exist, since the result of the search is dereferenced directly. An item
// without a text property gives an empty string rather than an error.
QString text(QQuickItem* root, const char* name) {
    return findItem(root, QString::fromLatin1(name))->property("text").toString();
}

TEST(MenuBarViewTests, BeforeSetupThePromptReplacesTheForwardingSectionAndAllRowsRemain) {
    UiTestEnvironment environment;
    auto view = environment.show(QStringLiteral("MenuBarView.qml"));
    QQuickItem* root = view->rootObject();
    EXPECT_DOUBLE_EQ(root->width(), 320.0);
    EXPECT_TRUE(isShown(findItem(root, QStringLiteral("setupPrompt"))));
    EXPECT_FALSE(isShown(findItem(root, QStringLiteral("forwardingSection"))));
    EXPECT_FALSE(isShown(findItem(root, QStringLiteral("forwardingSwitch"))));
    EXPECT_FALSE(isShown(findItem(root, QStringLiteral("sentCount"))));
    for (const char* row : actionRows) {
        EXPECT_TRUE(isShown(findItem(root, QString::fromLatin1(row)))) << row;
    }
    EXPECT_EQ(text(root, "panelStatusTitle"), QStringLiteral("Setup required"));

    // This button and the openQuillmarkRow below raise the same counter, so the expected values
    // add up: 1 after the first click, 2 after the second.
    click(*view, findItem(root, QStringLiteral("continueSetupButton")));
    EXPECT_EQ(environment.mainWindowShown, 1);
    click(*view, findItem(root, QStringLiteral("openQuillmarkRow")));
    EXPECT_EQ(environment.mainWindowShown, 2);
    click(*view, findItem(root, QStringLiteral("settingsRow")));
    EXPECT_EQ(environment.settingsShown, 1);
    click(*view, findItem(root, QStringLiteral("quitRow")));
    EXPECT_EQ(environment.quitRequested, 1);
}

TEST(MenuBarViewTests, CountsUseTheSingularOnlyForOneAndPlainDigitsOtherwise) {
    struct Case {
        std::int64_t count;
        const char* sent;
        const char* queued;
    };
    // The last case catches digit grouping: a count formatted for a locale could come out as
    // "1,234 sent".
    const Case cases[] = {{1, "1 sent", "1 queued"}, {0, "0 sent", "0 queued"}, {2, "2 sent", "2 queued"},
                          {1234, "1234 sent", "1234 queued"}};
    UiTestEnvironment environment;
    environment.storePreferences(UiTestEnvironment::completedSetup());
    auto view = environment.show(QStringLiteral("MenuBarView.qml"));
    QQuickItem* root = view->rootObject();
    EXPECT_FALSE(isShown(findItem(root, QStringLiteral("setupPrompt"))));
    EXPECT_TRUE(isShown(findItem(root, QStringLiteral("forwardingSection"))));
    for (const Case& c : cases) {
        environment.applySnapshot(forwardingSnapshot(c.count, c.count));
        EXPECT_EQ(text(root, "sentCount"), QString::fromLatin1(c.sent));
        EXPECT_EQ(text(root, "queuedCount"), QString::fromLatin1(c.queued));
    }
}

TEST(MenuBarViewTests, TheDiagnosticMessageStandsAboveTheQuotaWarning) {
    UiTestEnvironment environment;
    environment.storePreferences(UiTestEnvironment::completedSetup());
    auto view = environment.show(QStringLiteral("MenuBarView.qml"));
    QQuickItem* root = view->rootObject();
    QQuickItem* message = findItem(root, QStringLiteral("panelDiagnosticMessage"));
    QQuickItem* warning = findItem(root, QStringLiteral("panelQuotaWarning"));
    // The baseline: a snapshot that forwards without a message or a warning level shows neither
    // item, so their later appearance comes from the fields set below.
    environment.applySnapshot(forwardingSnapshot(3, 0));
    EXPECT_FALSE(isShown(message));
    EXPECT_FALSE(isShown(warning));

    EngineSnapshot snapshot = forwardingSnapshot(230, 0);
    snapshot.diagnosticMessage = "The ntfy server could not be reached. Check your internet connection and server address.";
    snapshot.publicNtfyQuotaWarningLevel = DeliveryQuotaWarningLevel::approachingLimit;
    snapshot.publicNtfyPublishesLast24Hours = 230;
    environment.applySnapshot(snapshot);
    ASSERT_TRUE(isShown(message));
    ASSERT_TRUE(isShown(warning));
    // Compares the message's bottom edge with the warning's top edge, with y growing downwards.
    // Scene coordinates are needed because each item's own y is relative to its parent.
    EXPECT_LT(message->mapToScene(QPointF(0, message->height())).y(), warning->mapToScene(QPointF(0, 0)).y());
    EXPECT_EQ(message->property("text").toString(),
              QStringLiteral("The ntfy server could not be reached. Check your internet connection and server address."));
    EXPECT_TRUE(warning->property("text").toString().contains(QStringLiteral("sent 230 messages")));
    // Both wrap inside the panel.
    EXPECT_LE(warning->mapToScene(QPointF(warning->width(), 0)).x(), 320.0 - 14.0 + 0.5);
    // Staying within the width alone would also hold for a text cut to one line. The height shows
    // that it continues on further lines.
    EXPECT_GT(warning->height(), 40.0);
}

TEST(MenuBarViewTests, TheSwitchPausesAndResumesAndStaysOffUntilATestIsConfirmed) {
    UiTestEnvironment environment;
    environment.storePreferences(UiTestEnvironment::completedSetup());
    auto view = environment.show(QStringLiteral("MenuBarView.qml"));
    QQuickItem* toggle = findItem(view->rootObject(), QStringLiteral("forwardingSwitch"));
    ASSERT_TRUE(toggle->isEnabled());
    // The switch is on although no forwarding snapshot has been applied, so it follows the stored
    // preferences and not the engine's state.
    EXPECT_TRUE(toggle->property("checked").toBool());

    // The model handles the change after the click has returned, so both the preference and the
    // switch are read after settling.
    click(*view, toggle);
    environment.settle();
    EXPECT_TRUE(environment.model().preferences().isPaused) << "turning it off pauses";
    EXPECT_FALSE(toggle->property("checked").toBool());

    click(*view, toggle);
    environment.settle();
    EXPECT_FALSE(environment.model().preferences().isPaused) << "turning it on resumes";
    EXPECT_TRUE(toggle->property("checked").toBool());
}

TEST(MenuBarViewTests, WithoutAConfirmedTestTheSwitchCannotBeTurnedOn) {
    UiTestEnvironment environment;
    StoredPreferences preferences = UiTestEnvironment::completedSetup();
    // Clearing one flag of a finished setup isolates the missing phone test. Starting paused makes
    // a click that got through visible, as isPaused would turn false.
    preferences.successfulPhoneTest = false;
    preferences.isPaused = true;
    environment.storePreferences(preferences);
    auto view = environment.show(QStringLiteral("MenuBarView.qml"));
    QQuickItem* toggle = findItem(view->rootObject(), QStringLiteral("forwardingSwitch"));
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_FALSE(toggle->property("checked").toBool());
    // Model and switch are both checked afterwards, because a control could flip its own checked
    // property without the model agreeing.
    click(*view, toggle);
    environment.settle();
    EXPECT_TRUE(environment.model().preferences().isPaused);
    EXPECT_FALSE(toggle->property("checked").toBool());
}

TEST(MenuBarViewTests, TheHeaderAndDotFollowTheEngineState) {
    UiTestEnvironment environment;
    environment.storePreferences(UiTestEnvironment::completedSetup());
    auto view = environment.show(QStringLiteral("MenuBarView.qml"));
    QQuickItem* header = findItem(view->rootObject(), QStringLiteral("panelHeader"));
    QQuickItem* dot = findItem(view->rootObject(), QStringLiteral("panelStatusDot"));
    EXPECT_EQ(accessibleName(header), QStringLiteral("Quillmark, Stopped"));
    // The stopped colour is asked from the environment, while the forwarding colour below is a
    // fixed value.
    EXPECT_EQ(dot->property("color").value<QColor>(), environment.secondaryColour());
    environment.applySnapshot(forwardingSnapshot(0, 0));
    EXPECT_EQ(accessibleName(header), QStringLiteral("Quillmark, Forwarding"));
    EXPECT_EQ(dot->property("color").value<QColor>(), QColor(QStringLiteral("#34C759")));
    EXPECT_EQ(text(view->rootObject(), "panelStatusTitle"), QStringLiteral("Forwarding"));
}

// The parameter is the QML file to load. Both files must offer a copyLinkConfirmation object and a
// root property showCopyLinkConfirmation for the shared steps to work.
class CopyLinkConfirmationTests : public ::testing::TestWithParam<const char*> {};

TEST_P(CopyLinkConfirmationTests, CancelCopiesNothingAndCopyLinkCopiesTheLink) {
    UiTestEnvironment environment;
    environment.storePreferences(UiTestEnvironment::completedSetup());
    auto view = environment.show(QString::fromLatin1(GetParam()));
    QQuickItem* root = view->rootObject();
    QObject* alert = findObject(root, QStringLiteral("copyLinkConfirmation"));
    ASSERT_NE(alert, nullptr);
    // The views name their button differently. Wrapping the parameter in a string_view compares
    // characters, where == on two const char* would compare addresses.
    const char* button = std::string_view(GetParam()) == "MenuBarView.qml" ? "copyLinkRow" : "copyLinkButton";
    // Counting changes also reveals a copy that would leave the text looking the same.
    const auto before = environment.base.clipboard->changeCount();

    click(*view, findItem(root, QString::fromLatin1(button)));
    // Waits for opened and not just visible, because a popup is visible from the start of its
    // opening transition while its buttons may still be moving.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return alert->property("opened").toBool(); }));
    EXPECT_TRUE(root->property("showCopyLinkConfirmation").toBool());
    // The search starts at the popup's contentItem, since a popup's content is shown in the
    // window's overlay and not among the child items of the view's root. The cast gives null if
    // the object found is no item.
    auto* cancel = qobject_cast<QQuickItem*>(findObject(alert->property("contentItem").value<QObject*>(),
                                                        QStringLiteral("alertCancel")));
    click(*view, cancel);
    // Closing is over only when visible is false; opened drops earlier, when the closing
    // transition begins. Going on too soon would send the next click into a popup that is still
    // leaving.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return !alert->property("visible").toBool(); }));
    EXPECT_FALSE(root->property("showCopyLinkConfirmation").toBool());
    EXPECT_EQ(environment.base.clipboard->changeCount(), before);
    EXPECT_FALSE(environment.base.clipboard->string().has_value());

    // Repeats the steps in the same environment, so it also shows that cancelling leaves the
    // button working. The clipboard was empty until now, so its text can only come from this
    // second round.
    click(*view, findItem(root, QString::fromLatin1(button)));
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return alert->property("opened").toBool(); }));
    auto* copy = qobject_cast<QQuickItem*>(findObject(alert->property("contentItem").value<QObject*>(),
                                                      QStringLiteral("alertAction")));
    click(*view, copy);
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return !alert->property("visible").toBool(); }));
    EXPECT_FALSE(root->property("showCopyLinkConfirmation").toBool());
    const auto link = environment.model().topicSubscriptionURL();
    ASSERT_TRUE(link);
    EXPECT_EQ(environment.base.clipboard->string(), std::optional<std::string>(std::string(link->buffer())));
}

// A parameter holds only the pointer, which is fine for string literals because they live as long
// as the program.
INSTANTIATE_TEST_SUITE_P(BothViews, CopyLinkConfirmationTests,
                         ::testing::Values("MenuBarView.qml", "DashboardView.qml"));

} // namespace
} // namespace quillmark::testing
