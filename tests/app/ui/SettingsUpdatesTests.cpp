// The About pane's Software updates card over a real model whose product site is the local HTTPS
// server publishing a signed release: the controls and the status row of every state, reached by
// the card's own buttons, and cancelling a running check or download.

#include "SettingsWindowHarness.hpp"
#include "model/AppModel.hpp"
#include "support/TestUpdateSite.hpp"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

// Colours of the status row: blue for a release on offer or being downloaded, green for a good
// outcome, orange for a failure or something that stands in the way.
const QColor blue(QStringLiteral("#007AFF"));
const QColor green(QStringLiteral("#34C759"));
const QColor orange(QStringLiteral("#FF9500"));

// What the card shows: the header's one button (or none), whether the progress and Cancel
// stand in its place, the status row and the row's button.
struct CardView {
    // The caption of the check button, not its item name; null means that the button is hidden.
    const char* headerButton = nullptr;
    bool busy = false;
    // Compared with the plain text or with the coloured label, depending on whether a colour is
    // given.
    QString status;
    // Absent for the plain secondary text of notChecked and checking.
    std::optional<QColor> colour;
    // Checked only together with a colour, since the plain text has no symbol.
    const char* symbol = "";
    // The item name of the row's button, unlike the caption above; null means that none of the
    // three is shown.
    const char* rowButton = nullptr;
};

// The three buttons the status row can hold. A CardView names at most one of them, and the others
// must then be hidden.
constexpr const char* rowButtons[] = {"downloadUpdateButton", "openUpdateButton", "retryDownloadButton"};

// Drives the card through its own buttons and compares the whole card after each change. A test
// queues the server's answer, clicks, waits for the bridge's state and then calls expectCard.
class SettingsUpdatesTests : public ::testing::Test {
protected:
    // With the site installed unless the build has none.
    void open(bool withSite = true) {
        if (withSite) {
            // The site has to be in the configuration before model() makes the model.
            site.install(environment.base);
        }
        environment.storePreferences(UiTestEnvironment::completedSetup());
        environment.model();
        window.open();
        window.chooseTab(SettingsWindowHarness::about);
    }

    // The bridge's name for the state, such as "checking" or "result"; the tests compare this
    // text.
    QString state() { return environment.bridge().updateState(); }
    bool waitForState(const QString& expected) {
        // The state is awaited first and the window settled afterwards, so the card's bindings
        // have followed before it is examined. The result tells whether the state was reached in
        // time.
        const bool reached = UiTestEnvironment::waitFor([&] { return state() == expected; });
        UiTestEnvironment::settle();
        return reached;
    }

    // Checks hidden parts as well as visible ones, so a control left over from the state before is
    // noticed. It uses expectations and not assertions, so one call can report several
    // differences.
    void expectCard(const CardView& expected) {
        QQuickItem* check = window.item(QStringLiteral("checkUpdatesButton"));
        EXPECT_EQ(isShown(check), expected.headerButton != nullptr);
        if (expected.headerButton != nullptr) {
            EXPECT_EQ(check->property("text").toString(), QString::fromUtf8(expected.headerButton));
        }
        // Cancel and the progress indicator belong together: both are shown while the card is busy
        // and neither is otherwise.
        EXPECT_EQ(isShown(window.item(QStringLiteral("cancelUpdateButton"))), expected.busy);
        EXPECT_EQ(isShown(window.item(QStringLiteral("updateProgress"))), expected.busy);

        QQuickItem* text = window.item(QStringLiteral("updateStatusText"));
        QQuickItem* label = window.item(QStringLiteral("updateStatusLabel"));
        // Exactly one of the two status items is visible, chosen by whether the expected view has
        // a colour.
        EXPECT_EQ(isShown(text), !expected.colour.has_value());
        EXPECT_EQ(isShown(label), expected.colour.has_value());
        if (expected.colour) {
            EXPECT_EQ(label->property("text").toString(), expected.status);
            EXPECT_EQ(label->property("color").value<QColor>(), *expected.colour);
            EXPECT_EQ(label->property("symbolName").toString(), QString::fromLatin1(expected.symbol));
        } else {
            EXPECT_EQ(text->property("text").toString(), expected.status);
            // Text keeps its colour in 8 bits a channel.
            EXPECT_EQ(text->property("color").value<QColor>().rgba(), environment.secondaryColour().rgba());
        }
        // The names are compared as text. Comparing the pointers would depend on whether equal
        // literals share one address.
        for (const char* name : rowButtons) {
            EXPECT_EQ(isShown(window.item(QString::fromLatin1(name))),
                      expected.rowButton != nullptr &&
                          QString::fromLatin1(name) == QString::fromLatin1(expected.rowButton))
                << name;
        }
        // No control is ever disabled: one that does not apply is not shown.
        for (const char* name : {"checkUpdatesButton", "cancelUpdateButton", "downloadUpdateButton",
                                 "openUpdateButton", "retryDownloadButton"}) {
            // Hidden buttons are looked up and checked too, so all five items have to exist in
            // every state.
            EXPECT_TRUE(window.item(QString::fromLatin1(name))->isEnabled()) << name;
        }
        EXPECT_TRUE(isShown(window.item(QStringLiteral("updatesFootnote"))));
    }

    // The pixels of the item that differ clearly from the card behind it.
    int paintedPixels(const QString& name) {
        QQuickItem* target = window.item(name);
        // The pixels are read from the grabbed window at the item's scene position, so the item
        // must be in view first; otherwise the coordinates could lie outside the image.
        SettingsWindowHarness::scrollIntoView(target);
        // Past any fade-in.
        QTest::qWait(400);
        const QImage image = window.view().grabWindow();
        const QPoint origin = target->mapToScene(QPointF(0, 0)).toPoint();
        // Takes the card's grey level from a point two pixels left of the item's top left corner,
        // so that spot must be plain background.
        const int background = qGray(image.pixel(origin - QPoint(2, 0)));
        int painted = 0;
        for (int y = 0; y < int(target->height()); ++y) {
            for (int x = 0; x < int(target->width()); ++x) {
                // The difference must exceed 40 of the 255 grey levels: on a background of 255 a
                // pixel of 214 counts and one of 215 does not. This keeps faint shading out of the
                // count.
                painted += std::abs(qGray(image.pixel(origin + QPoint(x, y))) - background) > 40 ? 1 : 0;
            }
        }
        return painted;
    }

    // The card before any check, and again after a check has been cancelled.
    static CardView notChecked() {
        return {"Check for Updates",
                false,
                QStringLiteral("Check when you want to see whether a newer signed build is available."),
                std::nullopt,
                "",
                nullptr};
    }
    // The card for the site's default release, version 1.5.0 with build 20. It returns after a
    // cancelled download and after a failed opening.
    static CardView available() {
        return {"Check Again",
                false,
                QStringLiteral("Quillmark 1.5.0 (20) is available."),
                blue,
                "arrow.down.circle.fill",
                "downloadUpdateButton"};
    }

    // Declared first so the server outlives the model's requests.
    TestUpdateSite site;
    // Declared before the window, so the window is destroyed while the model it shows still
    // exists.
    UiTestEnvironment environment;
    SettingsWindowHarness window{environment};
};

TEST_F(SettingsUpdatesTests, theCardsButtonsWalkEveryOutcomeOfACheckAndADownload) {
    open();
    expectCard(notChecked());
    EXPECT_EQ(window.text(QStringLiteral("updatesFootnote")),
              QString::fromUtf8(
                  "Quillmark checks only when you ask. Before it lets you open an update, it verifies the "
                  "exact published size and SHA-256, applies macOS quarantine, and validates the "
                  "Developer ID signature against this app\u2019s signing team. Installation remains "
                  "manual."));

    TestUpdateSite::Bytes altered = site.image;
    // Inverts all eight bits of one byte. The length stays the same, so the published size still
    // fits while the SHA-256 no longer does.
    altered[100] ^= 0xFF;
    // One press of a button with the answer prepared for it, the state it leads to and the card
    // then shown. The order matters: a download needs the release found in the step before, and
    // the retry button exists only after a failed download.
    const struct Step {
        const char* name;
        std::function<void()> serve;
        const char* press;
        const char* reaches;
        CardView shows;
    } steps[] = {
        {"the server fails",
         [&] { site.server.enqueue(TestResponse::json(500, "{}")); },
         "checkUpdatesButton",
         "failed",
         {"Check Again", false,
          QStringLiteral("Update information could not be verified. Check your connection and try again."),
          orange, "exclamationmark.triangle.fill"}},
        {"nothing newer",
         [&] { site.server.enqueue(site.descriptorAnswer(site.descriptor("1.4.0", "12"))); },
         "checkUpdatesButton",
         "result",
         {"Check Again", false, QStringLiteral("No newer update is available."), green,
          "checkmark.circle.fill"}},
        {"a newer system is needed",
         [&] { site.server.enqueue(site.descriptorAnswer(site.descriptor("1.5.0", "20", "16.0"))); },
         "checkUpdatesButton",
         "result",
         {"Check Again", false, QStringLiteral("Quillmark 1.5.0 (20) requires macOS 16.0 or later."), orange,
          "desktopcomputer.trianglebadge.exclamationmark"}},
        {"a newer release", [&] { site.server.enqueue(site.descriptorAnswer(site.descriptor())); },
         "checkUpdatesButton", "result", available()},
        {"the image is altered",
         [&] { site.server.enqueue(TestUpdateSite::imageAnswer(altered)); },
         "downloadUpdateButton",
         "downloadFailed",
         {"Check Again", false,
          QStringLiteral("The update failed download or security verification and was removed."), orange,
          "exclamationmark.shield.fill", "retryDownloadButton"}},
        {"the image is sound",
         [] {},
         "retryDownloadButton",
         "ready",
         {"Check Again", false, QStringLiteral("Quillmark 1.5.0 (20) was downloaded and verified."), green,
          "checkmark.shield.fill", "openUpdateButton"}},
    };
    // Each step starts from the card the previous one left, which is why an unreached state ends
    // the test.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The answer is queued before the click that sends the request. The last step queues
        // nothing, so the site serves its genuine image.
        step.serve();
        // Checked before the click, while the button is still on show. The string_view makes this
        // a comparison of the text and not of two pointers.
        if (std::string_view(step.press) == "retryDownloadButton") {
            EXPECT_EQ(accessibleDescription(window.item(QString::fromLatin1(step.press))),
                      QStringLiteral("Retries Quillmark 1.5.0 (20)."));
        }
        window.click(QString::fromLatin1(step.press));
        ASSERT_TRUE(waitForState(QString::fromLatin1(step.reaches)));
        expectCard(step.shows);
    }

    // Opened, the image stays ready so that it can be opened again.
    window.click(QStringLiteral("openUpdateButton"));
    // The opener only records what it is asked to open, so its list grows by one with each click.
    ASSERT_EQ(environment.base.fileOpener->opened.size(), 1u);
    EXPECT_EQ(state(), QStringLiteral("ready"));
    window.click(QStringLiteral("openUpdateButton"));
    EXPECT_EQ(environment.base.fileOpener->opened.size(), 2u);
    EXPECT_EQ(state(), QStringLiteral("ready"));

    // When opening fails the release is offered again and the notice says why.
    environment.base.fileOpener->accepts = false;
    // The opener now refuses, and the model drops from ready back to result: the image has to be
    // downloaded again.
    window.click(QStringLiteral("openUpdateButton"));
    ASSERT_TRUE(waitForState(QStringLiteral("result")));
    expectCard(available());
    EXPECT_TRUE(isShown(window.item(QStringLiteral("settingsNotice"))));
    EXPECT_EQ(environment.model().notice(), "The verified update could not be opened. Download it again.");
}

TEST_F(SettingsUpdatesTests, cancellingACheckShowsTheNotCheckedCardAtOnce) {
    open();
    // The 2 seconds leave time to examine the busy card and cancel before the answer comes.
    site.server.enqueue(site.descriptorAnswer(site.descriptor()).withDelay(2s));
    window.click(QStringLiteral("checkUpdatesButton"));
    ASSERT_TRUE(waitForState(QStringLiteral("checking")));
    expectCard({nullptr, true, QString::fromUtf8("Checking the Quillmark product site\u2026"), std::nullopt,
                "", nullptr});
    EXPECT_EQ(accessibleName(window.item(QStringLiteral("updateProgress"))),
              QStringLiteral("Checking for updates"));
    // Being visible does not prove that the indicator draws anything, so its painted pixels are
    // counted as well.
    EXPECT_GT(paintedPixels(QStringLiteral("updateProgress")), 20);

    window.click(QStringLiteral("cancelUpdateButton"));
    // Read straight after the click, without a wait: cancelling must take effect at once and not
    // when the request ends.
    EXPECT_EQ(state(), QStringLiteral("notChecked"));
    expectCard(notChecked());
    // The answer that comes late changes nothing.
    ASSERT_TRUE(site.server.waitForRequests(1));
    // The condition is never true, so this simply keeps events running for 2.5 seconds, past the 2
    // second delay of the answer.
    UiTestEnvironment::waitFor([] { return false; }, 2500ms);
    expectCard(notChecked());
}

TEST_F(SettingsUpdatesTests, cancellingADownloadOffersTheReleaseAgain) {
    open();
    site.server.enqueue(site.descriptorAnswer(site.descriptor()));
    window.click(QStringLiteral("checkUpdatesButton"));
    ASSERT_TRUE(waitForState(QStringLiteral("result")));
    // Queued only after the check has its result, so the image's answer goes to the download.
    site.server.enqueue(TestUpdateSite::imageAnswer(site.image).withDelay(2s));
    window.click(QStringLiteral("downloadUpdateButton"));
    ASSERT_TRUE(waitForState(QStringLiteral("downloading")));
    expectCard({nullptr, true, QString::fromUtf8("Downloading and verifying Quillmark 1.5.0 (20)\u2026"),
                blue, "arrow.down.circle"});
    EXPECT_EQ(accessibleName(window.item(QStringLiteral("updateProgress"))),
              QStringLiteral("Downloading and verifying update"));

    window.click(QStringLiteral("cancelUpdateButton"));
    // The release found by the check survives the cancelling, so the card returns to it and not to
    // the unchecked state.
    EXPECT_EQ(state(), QStringLiteral("result"));
    expectCard(available());
}

TEST_F(SettingsUpdatesTests, withoutAProductSiteNoCheckCanBeStarted) {
    // Without the site installed the card has neither a check button nor a row button, only the
    // explanation.
    open(false);
    expectCard({nullptr, false,
                QStringLiteral(
                    "Update checks are unavailable because this build is not connected to the product site."),
                orange, "exclamationmark.triangle.fill"});
    EXPECT_TRUE(isShown(window.item(QStringLiteral("linksUnavailable"))));
    // Opening the pane must not send a request of its own either.
    EXPECT_EQ(site.server.requestCount(), 0u);
}

TEST_F(SettingsUpdatesTests, closingTheWindowLeavesACheckRunningAndReopeningShowsIt) {
    open();
    // Long enough for the window to close and open again before the answer.
    site.server.enqueue(site.descriptorAnswer(site.descriptor()).withDelay(5s));
    window.click(QStringLiteral("checkUpdatesButton"));
    ASSERT_TRUE(waitForState(QStringLiteral("checking")));
    window.view().close();
    UiTestEnvironment::settle();
    // The state is held outside the window, so closing the window does not cancel the check.
    EXPECT_EQ(state(), QStringLiteral("checking"));

    // The window opens anew, so the tab has to be chosen again before the card can be examined.
    window.open();
    window.chooseTab(SettingsWindowHarness::about);
    expectCard({nullptr, true, QString::fromUtf8("Checking the Quillmark product site\u2026"), std::nullopt,
                "", nullptr});
    EXPECT_GT(paintedPixels(QStringLiteral("updateProgress")), 20);
    // No button is pressed after reopening, so this result comes from the check started before the
    // window was closed.
    ASSERT_TRUE(waitForState(QStringLiteral("result")));
    expectCard(available());
}

} // namespace
} // namespace quillmark::testing
