// The Diagnostics pane: the live rows with their texts for the eye and for screen readers, the
// warning, the folder access with the expected path, the support report and the two confirmed
// actions on local data.

#include "SettingsWindowHarness.hpp"
#include "model/AppModel.hpp"

#include <QQuickItem>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

namespace quillmark::testing {
namespace {

using State = EngineSnapshot::State;

// Checks the Diagnostics pane by feeding the model preferences and engine snapshots and reading
// the rows back as shown and as spoken. open() stores the preferences, asks for the model and
// shows the tab; applySnapshot() then changes the live rows without reopening anything. The
// actions on local data are driven through their alerts and judged by the calls a scripted engine
// records, the preferences and the notice. The expected dates and numbers depend on the locale and
// time zone set once for the suite.
class DiagnosticsPaneTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Dates and numbers in a known locale and zone.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        // adoptDefault takes ownership of the zone, so it is not deleted here.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }

    void open(StoredPreferences preferences = UiTestEnvironment::completedSetup()) {
        environment.storePreferences(preferences);
        environment.model();
        window.open();
        window.chooseTab(SettingsWindowHarness::diagnostics);
    }

    // The rows share the name statusValue for the item with their text, so it is looked up inside
    // the given row and not in the whole window.
    QString value(const char* row) {
        return itemIn(window.item(QString::fromLatin1(row)), QStringLiteral("statusValue"))->property("text").toString();
    }
    // Joins the two accessible properties with a comma, so one string such as "Last delivery,
    // Never" covers both label and value.
    QString spoken(const char* row) {
        QQuickItem* item = window.item(QString::fromLatin1(row));
        return item->property("accessibleLabel").toString() + QStringLiteral(", ") +
               item->property("accessibleValue").toString();
    }

    // The window is built from the environment, so the environment comes first and is destroyed
    // last.
    UiTestEnvironment environment;
    SettingsWindowHarness window{environment};
};

// Opens with the preferences of a new installation and applies no snapshot, so the rows show their
// starting values.
TEST_F(DiagnosticsPaneTests, beforeAnyCheckOrDeliveryBothDatesReadNever) {
    open(StoredPreferences::initial);
    EXPECT_EQ(value("engineRow"), QStringLiteral("Setup required"));
    EXPECT_EQ(value("lastCheckRow"), QStringLiteral("Never"));
    EXPECT_EQ(value("lastDeliveryRow"), QStringLiteral("Never"));
    EXPECT_EQ(spoken("lastDeliveryRow"), QStringLiteral("Last delivery, Never"));
    EXPECT_EQ(value("pendingRow"), QStringLiteral("0"));
}

TEST_F(DiagnosticsPaneTests, theLiveRowsFollowEachSnapshot) {
    open();
    // Fields not set below keep their initial values. No delivery date is given, so that row must
    // still read Never beside a filled check date.
    EngineSnapshot snapshot = EngineSnapshot::initial();
    snapshot.state = State::forwarding;
    snapshot.pendingCount = 12345;
    snapshot.forwardedThisSession = 1000;
    snapshot.publicNtfyPublishesLast24Hours = 231;
    snapshot.lastCheckedAt = Date{std::chrono::seconds(1772357400)}; // 2026-03-01 09:30:00 UTC
    environment.applySnapshot(snapshot);

    struct Case {
        const char* row;
        QString shown;
        QString spoken;
    };
    // The two texts of a row differ only for numbers that need grouping: 12345 is spoken as
    // 12,345, while 231 is the same in both. The time has a narrow no-break space (U+202F) before
    // AM, as ICU formats it, so an ordinary space would not match.
    const Case cases[] = {
        {"engineRow", QStringLiteral("Forwarding"), QStringLiteral("Engine, Forwarding")},
        // Bare digits on screen; the localized integer for the screen reader.
        {"pendingRow", QStringLiteral("12345"), QStringLiteral("Pending locally, 12,345")},
        {"forwardedRow", QStringLiteral("1000"), QStringLiteral("Forwarded this session, 1,000")},
        {"publicPublishesRow", QStringLiteral("231"),
         QStringLiteral("Public ntfy publishes from this Mac in the last 24 hours, 231")},
        {"lastCheckRow", QString::fromUtf8("Mar 1, 2026, 9:30:00\u202FAM"),
         QString::fromUtf8("Last database check, Mar 1, 2026, 9:30:00\u202FAM")},
        {"lastDeliveryRow", QStringLiteral("Never"), QStringLiteral("Last delivery, Never")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value(c.row), c.shown) << c.row;
        EXPECT_EQ(spoken(c.row), c.spoken) << c.row;
    }
    // The visible title is a shorter wording than the label for screen readers checked above.
    EXPECT_EQ(window.item(QStringLiteral("publicPublishesRow"))->property("title").toString(),
              QStringLiteral("Public ntfy publishes (local 24h)"));
}

TEST_F(DiagnosticsPaneTests, theWarningShowsWhileTheSnapshotHasAMessage) {
    open();
    QQuickItem* warning = window.item(QStringLiteral("diagnosticWarning"));
    EXPECT_FALSE(isShown(warning));
    EngineSnapshot snapshot = EngineSnapshot::initial();
    snapshot.state = State::error;
    snapshot.diagnosticMessage = "The ntfy server address is invalid.";
    environment.applySnapshot(snapshot);
    ASSERT_TRUE(isShown(warning));
    // The text belongs to the control's content item, not to the control, so it is read through
    // that property.
    EXPECT_EQ(warning->property("contentItem").value<QQuickItem*>()->property("text").toString(),
              QStringLiteral("The ntfy server address is invalid."));
    // The same snapshot is applied again without its message, and the warning that was visible has
    // to go.
    snapshot.state = State::forwarding;
    snapshot.diagnosticMessage.reset();
    environment.applySnapshot(snapshot);
    EXPECT_FALSE(isShown(warning));
}

TEST_F(DiagnosticsPaneTests, withoutAccessThePathIsStillShownAndSelectable) {
    StoredPreferences preferences = UiTestEnvironment::completedSetup();
    // Without the stored bookmark the app has no access to the folder, while the rest of the setup
    // stays complete.
    preferences.notificationFolderBookmark.reset();
    open(preferences);
    EXPECT_EQ(window.text(QStringLiteral("folderAccessState")), QStringLiteral("Not authorized"));
    QQuickItem* path = window.item(QStringLiteral("expectedFolderPath"));
    EXPECT_TRUE(isShown(path));
    EXPECT_EQ(path->property("path").toString(),
              QString::fromStdString(environment.base.locations.expectedNotificationFolderURL.string()));
    // Both are needed: the path can be selected for copying but not edited.
    EXPECT_TRUE(path->property("selectByMouse").toBool());
    EXPECT_TRUE(path->property("readOnly").toBool());

    // The answer is set before the click because the chooser gives it in the user's place.
    // Choosing the expected folder turns the state to authorized.
    environment.base.folderChooser->answer = environment.base.locations.expectedNotificationFolderURL;
    window.click(QStringLiteral("diagnosticsReauthorizeButton"));
    EXPECT_EQ(window.text(QStringLiteral("folderAccessState")), QStringLiteral("Authorized read-only"));
}

TEST_F(DiagnosticsPaneTests, theReportGoesToTheClipboard) {
    open();
    window.click(QStringLiteral("copyDiagnosticsButton"));
    const auto copied = environment.base.clipboard->string();
    ASSERT_TRUE(copied);
    // Only the first line, with its line break, is fixed here; the lines after it are not
    // compared.
    EXPECT_TRUE(copied->starts_with("QUILLMARK_PRIVACY_SAFE_DIAGNOSTICS_V1\n"));
    EXPECT_TRUE(environment.model().notice()->starts_with("Privacy-safe diagnostics copied."));
}

TEST_F(DiagnosticsPaneTests, cancellingEitherConfirmationChangesNothing) {
    open();
    auto& engine = *environment.base.scriptedEngine;
    // Each button is paired with its own alert, so both actions go through the same steps of
    // opening and cancelling.
    for (const auto& [button, alert] : {std::pair{"clearQueueButton", "clearConfirmation"},
                                        std::pair{"resetSetupButton", "resetConfirmation"}}) {
        window.click(QString::fromLatin1(button));
        ASSERT_TRUE(window.isOpen(QString::fromLatin1(alert)));
        window.answer(QString::fromLatin1(alert), false);
        EXPECT_FALSE(window.isOpen(QString::fromLatin1(alert)));
    }
    // An empty list shows that neither action reached the engine, and also that opening the pane
    // makes no engine calls.
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(environment.model().preferences(), UiTestEnvironment::completedSetup());
}

TEST_F(DiagnosticsPaneTests, clearingKeepsTheSetupAndDiscardsOnlyTheQueue) {
    open();
    auto& engine = *environment.base.scriptedEngine;
    window.click(QStringLiteral("clearQueueButton"));
    EXPECT_EQ(window.object(QStringLiteral("clearConfirmation"))->property("titleText").toString(),
              QStringLiteral("Clear queued content?"));
    window.answer(QStringLiteral("clearConfirmation"), true);
    // There is no notice before the click, so its appearance marks the end of the clearing.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return environment.model().notice().has_value(); }));
    EXPECT_EQ(environment.model().notice(), "Queued notification content was cleared.");
    EXPECT_EQ(engine.count("discard"), 1u);
    // Opening the pane starts nothing, so this one start belongs to the clearing, which sets the
    // engine going again after the discard.
    EXPECT_EQ(engine.count("start"), 1u) << "forwarding goes on";
    EXPECT_TRUE(environment.model().preferences().onboardingComplete);
    EXPECT_TRUE(environment.model().preferences().successfulPhoneTest);
}

TEST_F(DiagnosticsPaneTests, resettingReturnsToANewInstallation) {
    open();
    // Kept for the check that the reset creates a new topic and does not bring back the old one.
    const std::string before = environment.model().topic();
    window.click(QStringLiteral("resetSetupButton"));
    EXPECT_EQ(window.object(QStringLiteral("resetConfirmation"))->property("titleText").toString(),
              QStringLiteral("Reset Quillmark setup?"));
    window.answer(QStringLiteral("resetConfirmation"), true);
    // The reset shows the main window, which serves as the sign that it has got that far. Settling
    // then lets the rows catch up.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return environment.base.mainWindow->shown == 1; }));
    environment.settle();
    // Compares the preferences as a whole, so a setting that survived the reset would fail here.
    EXPECT_EQ(environment.model().preferences(), StoredPreferences::initial);
    EXPECT_NE(environment.model().topic(), before);
    EXPECT_EQ(environment.model().notice(), "Setup, ntfy secrets, and queued notifications were removed.");
    EXPECT_EQ(value("engineRow"), QStringLiteral("Setup required"));
    // The folder's bookmark goes with the other preferences, so access has to be granted again.
    EXPECT_EQ(window.text(QStringLiteral("folderAccessState")), QStringLiteral("Not authorized"));
}

} // namespace
} // namespace quillmark::testing
