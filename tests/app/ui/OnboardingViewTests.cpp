// The onboarding view over a real model: the frame and its rules for moving between steps, the
// five steps element by element, the phone test against the HTTPS test server, and the whole
// flow walked by clicking in the real main window.

#include "ui/WindowCoordinator.hpp"
#include "UiTestEnvironment.hpp"
#include "model/AppModel.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TestCertificateAuthority.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <optional>

namespace quillmark::testing {
namespace {

// Every shown text (Text and TextEdit items) below `root`.
QStringList shownTexts(QQuickItem* root) {
    QStringList texts;
    // isVisible() is false for an item under a hidden parent too, so stopping here leaves out
    // whole hidden branches.
    if (root == nullptr || !root->isVisible()) {
        return texts;
    }
    const QVariant text = root->property("text");
    const char* type = root->metaObject()->className();
    // Compares only the first ten characters, so QQuickText matches and so does QQuickTextEdit. A
    // button also has a text property but a different class name; its label is collected when the
    // walk reaches the text item inside it.
    if (text.isValid() && (qstrncmp(type, "QQuickText", 10) == 0)) {
        texts.append(text.toString());
    }
    for (QQuickItem* child : root->childItems()) {
        texts.append(shownTexts(child));
    }
    return texts;
}

// Holds one onboarding view with everything below it. A test edits `preferences`, calls
// useServer() if it needs one, and then calls show(); until then `view` is null and the helpers
// that look up items cannot be used.
class OnboardingViewTests : public ::testing::Test {
protected:
    // Makes the phone test go to the HTTPS test server; call before show().
    void useServer() {
        // The endpoint is only written into `preferences` here, and show() is what stores them.
        // The authority's certificate has to be trusted as well, or the request would fail in the
        // TLS handshake.
        server.emplace(authority);
        environment.base.sessionConfiguration.trustedCertificatesPEM = authority.certificatePEM();
        preferences.endpoint = server->url("");
    }

    void show(QSize size = QSize(760, 700)) {
        // Stored before the view is created, so that its first state already reflects them.
        environment.storePreferences(preferences);
        view = environment.show(QStringLiteral("OnboardingView.qml"), size);
        // A failed ASSERT leaves only this helper; the test that called it carries on. The same
        // goes for the other helpers that use ASSERT.
        ASSERT_TRUE(view);
        settle();
    }

    QQuickItem* root() const { return view->rootObject(); }

    // Fails the test when there is no such item.
    QQuickItem* item(const char* name) const {
        // Starts at the window's content item and not at the view's root, so that the buttons and
        // texts of an open dialog, which sit in the overlay, are found too.
        QQuickItem* found = findInItemTree(view->contentItem(), QString::fromLatin1(name));
        // ASSERT cannot be used in a function that returns a value. The failure is recorded and
        // null is returned, so a caller that dereferences the result needs a name that exists.
        EXPECT_NE(found, nullptr) << "no item named " << name;
        return found;
    }
    // True for a hidden item as well. The secrecy tests depend on the difference from shown(): a
    // hidden QR code still exists, and they demand that it is gone.
    bool exists(const char* name) const { return findInItemTree(view->contentItem(), QString::fromLatin1(name)) != nullptr; }
    bool shown(const char* name) const { return isShown(findInItemTree(view->contentItem(), QString::fromLatin1(name))); }
    bool enabled(const char* name) const { return item(name)->isEnabled(); }
    QString textOf(const char* name) const { return item(name)->property("text").toString(); }
    bool checked(const char* name) const { return item(name)->property("checked").toBool(); }

    // Lets queued work run, then the layouts place what it changed.
    void settle() {
        UiTestEnvironment::settle();
        EXPECT_TRUE(QQuickTest::qWaitForPolish(view.get()));
    }

    int step() const { return root()->property("step").toInt(); }
    // Steps cannot be chosen in the view; tests that are about one step start on it.
    void goTo(int step) {
        root()->setProperty("step", step);
        settle();
    }
    void clickOn(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target);
        // Only being shown is required, not being enabled, because some tests click a disabled
        // button to prove that nothing happens.
        ASSERT_TRUE(isShown(target)) << name << " is not shown";
        click(*view, target);
        settle();
    }
    void pressReturn() {
        // The key goes to the window and not to a button, so it tests what Return does for the
        // view as a whole, whichever item has the focus.
        QTest::keyClick(view.get(), Qt::Key_Return);
        settle();
    }
    // The dialog is not a visual item, so it is searched for in the QObject tree, where
    // findChild() looks at all levels.
    QObject* revealConfirmation() const { return root()->findChild<QObject*>(QStringLiteral("revealConfirmation")); }
    bool confirmationOpen() const { return revealConfirmation()->property("opened").toBool(); }
    // During a transition visible is already or still true while opened is false, so neither
    // wanted value matches. Asking for both waits until the dialog is fully open or fully gone.
    void waitForConfirmation(bool open) {
        ASSERT_TRUE(UiTestEnvironment::waitFor([&] {
            return revealConfirmation()->property("opened").toBool() == open &&
                   revealConfirmation()->property("visible").toBool() == open;
        }));
    }

    AppModel& model() { return environment.model(); }
    // A missing notice becomes an empty string, so tests can compare texts directly. Use
    // model().notice() where the absence itself matters.
    std::string notice() { return model().notice().value_or(""); }
    std::string link() {
        const auto url = model().topicSubscriptionURL();
        return url ? std::string(url->buffer()) : std::string();
    }

    // Sends the test from step 4 and waits for its outcome.
    void sendTest() {
        // Counting first makes the helper work repeatedly. With one request already received it
        // waits for the second; a fixed 1 would be met at once by the old request.
        const std::size_t before = server ? server->requestCount() : 0;
        clickOn("sendTestButton");
        if (server) {
            ASSERT_TRUE(server->waitForRequests(before + 1));
        }
        // A request that has reached the server is not yet an outcome, since the model still has
        // to receive and handle the answer.
        ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return !model().isSendingTest(); }));
        settle();
    }

    // The order of these members matters, because they are destroyed from the bottom up: the view
    // goes before the environment whose engine and model it uses, and the server before the
    // authority it was made from.
    TestCertificateAuthority authority;
    std::optional<HttpsTestServer> server;
    StoredPreferences preferences;
    UiTestEnvironment environment;
    std::unique_ptr<QQuickView> view;
};

// A stored bookmark is what the view and the model take as a granted folder, so this gets a test
// past the folder step without the chooser.
StoredPreferences withFolder() {
    StoredPreferences preferences;
    preferences.notificationFolderBookmark = std::vector<std::uint8_t>{1, 2, 3};
    return preferences;
}

// ---- The frame ----

TEST_F(OnboardingViewTests, WelcomeHasNoBackAndContinuesOnlyOnceTheNoteIsTicked) {
    show();
    EXPECT_EQ(textOf("stepCounter"), QStringLiteral("Step 1 of 5"));
    QQuickItem* bar = item("setupProgress");
    // The position is the current step's number divided by five: step 0 counts as the first, so 1
    // / 5 = 0.2.
    EXPECT_DOUBLE_EQ(bar->property("position").toDouble(), 0.2);
    // In the 760 wide window the fill should be 152 wide. Half a pixel is allowed for rounding in
    // the layout.
    EXPECT_NEAR(item("setupProgressFill")->width(), bar->width() / 5, 0.5);
    EXPECT_NEAR(bar->width(), root()->width(), 0.5) << "the bar runs across the whole window";

    EXPECT_FALSE(shown("backButton"));
    EXPECT_TRUE(shown("continueButton"));
    EXPECT_FALSE(shown("startForwardingButton"));
    EXPECT_FALSE(enabled("continueButton"));
    pressReturn();
    EXPECT_EQ(step(), 0) << "Return does nothing while Continue is disabled";
    // The click is tried as well as the key, since each could reach the button by its own way.
    clickOn("continueButton");
    EXPECT_EQ(step(), 0);

    clickOn("understandsDeliveryCheckBox");
    EXPECT_TRUE(root()->property("understandsDelivery").toBool());
    EXPECT_TRUE(enabled("continueButton"));
    // The checkbox has the focus now; Return still reaches the default button.
    pressReturn();
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(textOf("stepCounter"), QStringLiteral("Step 2 of 5"));
    EXPECT_TRUE(shown("backButton"));
}

TEST_F(OnboardingViewTests, PrivacyNoteNamesThePublicHostAndUntickingItBlocksContinueAgain) {
    show();
    // No endpoint was set for this test, so the note names the host of the default one.
    const QString note = textOf("privacyNote");
    EXPECT_TRUE(note.startsWith(QStringLiteral("The default setup sends your selected notification text through ntfy.sh, a third-party service.")))
        << qPrintable(note);
    EXPECT_TRUE(note.endsWith(QStringLiteral("You can use a private ntfy server instead.")));

    clickOn("understandsDeliveryCheckBox");
    clickOn("continueButton");
    // The step area is built anew for each step, so the tick survives only because it is kept in
    // the root's understandsDelivery property and not in the checkbox.
    clickOn("backButton");
    ASSERT_EQ(step(), 0);
    EXPECT_TRUE(checked("understandsDeliveryCheckBox")) << "going back keeps the tick";
    EXPECT_TRUE(enabled("continueButton"));
    clickOn("understandsDeliveryCheckBox");
    EXPECT_FALSE(enabled("continueButton"));
    pressReturn();
    EXPECT_EQ(step(), 0);
}

TEST_F(OnboardingViewTests, StepsTwoAndThreeNeverBlockContinue) {
    // Not even without a folder: the folder step is the only one that needs it.
    show();
    for (int current : {2, 3}) {
        // Setting the step directly makes the two passes independent; Return then leads from 2 to
        // 3 and from 3 to 4.
        goTo(current);
        EXPECT_TRUE(enabled("continueButton")) << current;
        pressReturn();
        EXPECT_EQ(step(), current + 1);
    }
}

TEST_F(OnboardingViewTests, LastStepOffersStartForwardingUnderAFullBar) {
    show();
    goTo(4);
    EXPECT_EQ(textOf("stepCounter"), QStringLiteral("Step 5 of 5"));
    // The other end of the scale: step 4 is the fifth, and 5 / 5 = 1.0.
    EXPECT_DOUBLE_EQ(item("setupProgress")->property("position").toDouble(), 1.0);
    EXPECT_NEAR(item("setupProgressFill")->width(), item("setupProgress")->width(), 0.5);
    EXPECT_FALSE(shown("continueButton"));
    EXPECT_TRUE(shown("startForwardingButton"));
    EXPECT_FALSE(enabled("startForwardingButton"));
    EXPECT_FALSE(shown("confirmedArrivalCheckBox"));
    // On the last step the default button is disabled, so Return must neither move on nor complete
    // the setup.
    pressReturn();
    EXPECT_EQ(step(), 4);
    EXPECT_FALSE(model().preferences().onboardingComplete);
}

TEST_F(OnboardingViewTests, EachStepStartsScrolledToTheTop) {
    // Small enough that the welcome step has to scroll.
    show(QSize(680, 560));
    auto* scroller = item("stepScroller");
    // Guards the test itself: if everything fitted, the offset would be 0 from the start and the
    // checks below would prove nothing.
    ASSERT_GT(scroller->property("contentHeight").toDouble(), scroller->height());
    // The largest offset is the content's height minus the visible height, so 700 high content in
    // a 450 high area would scroll to 250.
    scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
    settle();
    ASSERT_GT(scroller->property("contentY").toDouble(), 0);

    // Continue needs the note to be accepted. Setting the property spares a click on a checkbox
    // that may be out of view after scrolling.
    root()->setProperty("understandsDelivery", true);
    clickOn("continueButton");
    auto* next = item("stepScroller");
    // Only the addresses are compared. The old scroller may already be deleted and must not be
    // dereferenced from here on.
    EXPECT_NE(next, scroller) << "the step area is built anew";
    EXPECT_EQ(next->property("contentY").toDouble(), 0);

    // Scrolled again, so that going back is tested from an offset other than 0 too.
    next->setProperty("contentY", 40);
    clickOn("backButton");
    EXPECT_EQ(item("stepScroller")->property("contentY").toDouble(), 0);
}

TEST_F(OnboardingViewTests, NoticeShowsAboveTheDividerUntilDismissedOrCleared) {
    show();
    goTo(1);
    EXPECT_FALSE(shown("noticeBanner"));
    // The chooser is cancelled.
    clickOn("chooseFolderButton");
    ASSERT_TRUE(shown("noticeBanner"));
    EXPECT_EQ(item("noticeMessage")->property("text").toString(),
              QStringLiteral("Folder selection was cancelled. Forwarding remains stopped until access is authorized."));
    QQuickItem* banner = item("noticeBanner");
    // The layout places the banner on its next polish.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return banner->y() > 0; }));
    // Both this edge and the divider are taken in scene coordinates, because the two need not
    // share a parent. Together with the check against the scroller's top this places the banner
    // between the two.
    const qreal bannerBottom = banner->mapToScene(QPointF(0, banner->height())).y();
    EXPECT_LE(bannerBottom, item("footerDivider")->mapToScene(QPointF(0, 0)).y());
    EXPECT_GT(banner->mapToScene(QPointF(0, 0)).y(),
              item("stepScroller")->mapToScene(QPointF(0, 0)).y());

    clickOn("dismissButton");
    EXPECT_FALSE(shown("noticeBanner"));
    // Dismissing has to clear the notice in the model; a banner that merely hid itself would leave
    // it there.
    EXPECT_FALSE(model().notice());

    // Still shown after moving on; gone when the model clears it.
    clickOn("chooseFolderButton");
    // The notice belongs to the model and not to a step, so it outlives the step area that is
    // replaced here.
    goTo(2);
    EXPECT_TRUE(shown("noticeBanner"));
    model().dismissNotice();
    settle();
    EXPECT_FALSE(shown("noticeBanner"));
}

// ---- Welcome, folder and privacy ----

TEST_F(OnboardingViewTests, FolderStepAsksTheChooserAndStaysBlockedUntilTheExpectedFolderIsChosen) {
    show();
    goTo(1);
    const std::filesystem::path expected = model().locations().expectedNotificationFolderURL;
    EXPECT_EQ(textOf("chooseFolderButton"), QStringLiteral("Choose Notification Center folder…"));
    EXPECT_FALSE(shown("folderSavedLabel"));
    EXPECT_FALSE(enabled("continueButton"));

    // A folder that really exists, so it is refused for being the wrong one and not for being
    // absent.
    const TemporaryDirectory other;
    struct Case {
        std::optional<std::filesystem::path> answer;
        std::string notice;
        bool granted;
    };
    // The order matters: the granting answer comes last, because a saved grant would leave the
    // button and label changed for the cases after it.
    const Case cases[] = {
        {std::nullopt, "Folder selection was cancelled. Forwarding remains stopped until access is authorized.", false},
        {other.path(), "Select exactly this folder: " + expected.string(), false},
        {expected, "Read-only Notification Center access is ready.", true},
    };
    for (const Case& c : cases) {
        environment.base.folderChooser->answer = c.answer;
        clickOn("chooseFolderButton");
        EXPECT_EQ(notice(), c.notice);
        EXPECT_EQ(enabled("continueButton"), c.granted) << c.notice;
        EXPECT_EQ(shown("folderSavedLabel"), c.granted);
        EXPECT_EQ(textOf("chooseFolderButton"), c.granted ? QStringLiteral("Reauthorize folder…")
                                                          : QStringLiteral("Choose Notification Center folder…"));
    }
    EXPECT_EQ(textOf("folderSavedLabel"), QStringLiteral("Read-only access saved"));

    // The chooser opens beside the expected folder, with the access texts.
    ASSERT_EQ(environment.base.folderChooser->requests.size(), 3U);
    // The first request was made before any grant, so it shows how the chooser opens for a new
    // user.
    const FolderChooserRequest& request = environment.base.folderChooser->requests.front();
    EXPECT_EQ(request.title, "Allow Read-Only Notification Access");
    EXPECT_EQ(request.message, "Select exactly the db2 folder shown here. Quillmark receives read-only access to "
                               "this folder only—not Full Disk Access.");
    EXPECT_EQ(request.prompt, "Allow Read-Only Access");
    // Starting in the parent folder makes the expected folder itself an entry that can be
    // selected.
    EXPECT_EQ(request.startingFolder, expected.parent_path());
    // During onboarding the folder does not start the engine.
    EXPECT_FALSE(model().preferences().onboardingComplete);

    // Going on and back keeps the grant.
    clickOn("continueButton");
    clickOn("backButton");
    EXPECT_EQ(textOf("chooseFolderButton"), QStringLiteral("Reauthorize folder…"));
}

TEST_F(OnboardingViewTests, FolderPathIsShownVerbatimInFullAndSelectable) {
    show(QSize(680, 560));
    goTo(1);
    const QString expected = QString::fromStdString(model().locations().expectedNotificationFolderURL.string());
    ASSERT_TRUE(expected.startsWith(QString::fromStdString((environment.base.folder / "home").string())));
    QQuickItem* path = item("folderPath");
    EXPECT_EQ(path->property("path").toString(), expected);
    EXPECT_TRUE(path->property("readOnly").toBool());
    EXPECT_TRUE(path->property("selectByMouse").toBool());
    // Nothing of it is cut off: it wraps inside its box, and only after a "/", never inside a name.
    EXPECT_LE(path->property("contentWidth").toDouble(), path->width() + 0.5);
    EXPECT_LE(path->y() + path->property("contentHeight").toDouble(), path->parentItem()->height());
    const QStringList lines = wrappedLines(path);
    ASSERT_GT(lines.size(), 1) << "the test path is meant to be longer than a line";
    EXPECT_EQ(lines.join(QString()), expected);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].endsWith(QLatin1Char('/'))) << qPrintable(lines[i]);
    }
    // Copying gives the path itself, without the marks that let it break.
    path->forceActiveFocus();
    QMetaObject::invokeMethod(path, "selectAll");
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

TEST_F(OnboardingViewTests, TheStepAreaShowsItsScrollBarOnlyWhenTheStepIsTallerThanIt) {
    struct Case {
        QSize window;
        int step;
        bool scrolls;
    };
    // The welcome step fits the window at its usual size and not at the smallest one.
    const Case cases[] = {{QSize(760, 700), 0, false}, {QSize(680, 560), 0, true}, {QSize(760, 700), 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "step " << c.step << " at " << c.window.width() << " × " << c.window.height());
        show(c.window);
        goTo(c.step);
        QQuickItem* bar = item("paneScrollBar");
        ASSERT_NE(bar, nullptr);
        QQuickItem* area = bar->parentItem();
        EXPECT_EQ(area->property("contentHeight").toReal() > area->height(), c.scrolls) << "the case's premise";
        EXPECT_EQ(isShown(bar), c.scrolls);
        view.reset();
    }
}

TEST_F(OnboardingViewTests, ModeCardsSelectTheModeAndTheBadgeStaysOnTitleOnly) {
    show();
    goTo(2);
    const char* cards[] = {"modeCard-full", "modeCard-titleOnly", "modeCard-generic"};
    // Returns all selected cards and not just the first, so comparing with a list of one name
    // proves both that this card is selected and that no other is.
    auto selectedCards = [&] {
        QStringList names;
        for (const char* card : cards) {
            if (item(card)->property("selected").toBool()) {
                names.append(QString::fromLatin1(card));
            }
        }
        return names;
    };
    // Searches inside each card in turn, because a search from the window would not tell which
    // card the badge belongs to.
    auto badges = [&] {
        QStringList names;
        for (const char* card : cards) {
            if (isShown(findInItemTree(item(card), QStringLiteral("recommendedBadge")))) {
                names.append(QString::fromLatin1(card));
            }
        }
        return names;
    };
    // In the pickers' order, one after the other.
    EXPECT_LT(item(cards[0])->y(), item(cards[1])->y());
    EXPECT_LT(item(cards[1])->y(), item(cards[2])->y());
    EXPECT_EQ(selectedCards(), QStringList{QStringLiteral("modeCard-titleOnly")}) << "the default of a new installation";
    EXPECT_EQ(badges(), QStringList{QStringLiteral("modeCard-titleOnly")});
    EXPECT_EQ(findInItemTree(item("modeCard-titleOnly"), QStringLiteral("modeTitle"))->property("text").toString(),
              QString::fromStdString(title(PrivacyMode::titleOnly)));

    // Anywhere on the card selects it, its padding included.
    QQuickItem* full = item("modeCard-full");
    // The point 4 pixels in from the card's corner lies in its padding, away from the texts. It is
    // mapped to the scene because the mouse event is sent to the window.
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, full->mapToScene(QPointF(4, 4)).toPoint());
    settle();
    EXPECT_EQ(model().preferences().privacyMode, PrivacyMode::full);
    EXPECT_EQ(selectedCards(), QStringList{QStringLiteral("modeCard-full")});
    EXPECT_EQ(badges(), QStringList{QStringLiteral("modeCard-titleOnly")});

    // The selected card again: the model changes nothing.
    int changes = 0;
    // The callback refers to `changes`, which is declared first and therefore outlives the
    // subscription.
    const auto subscription = model().subscribe([&] { ++changes; });
    clickOn("modeCard-full");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model().preferences().privacyMode, PrivacyMode::full);

    // Leaving the step and coming back keeps the choice.
    goTo(3);
    // Going to another step discards the cards, so the selection seen afterwards has to come from
    // the model.
    goTo(2);
    EXPECT_EQ(selectedCards(), QStringList{QStringLiteral("modeCard-full")});
}

// ---- Subscribe ----

TEST_F(OnboardingViewTests, TopicStaysOffScreenUntilTheRevealIsConfirmed) {
    show();
    goTo(3);
    const QString topic = QString::fromStdString(model().topic());
    // Every string contains the empty string, so an empty topic would make the search below match
    // any text at all.
    ASSERT_FALSE(topic.isEmpty());
    // Looks through every visible text in the window, open dialogs included. The QR code counts as
    // soon as it exists, even hidden, because it carries the whole link.
    auto topicShown = [&] {
        for (const QString& text : shownTexts(view->contentItem())) {
            if (text.contains(topic)) {
                return true;
            }
        }
        return exists("subscriptionQRCode");
    };
    EXPECT_TRUE(shown("hiddenRow"));
    EXPECT_FALSE(shown("revealedRow"));
    EXPECT_FALSE(topicShown());
    EXPECT_TRUE(shown("linkWarning"));

    // Cancelled: the hidden row stays.
    clickOn("revealButton");
    // The dialog's texts and buttons are used only once it has fully opened.
    waitForConfirmation(true);
    EXPECT_TRUE(root()->property("showSubscriptionRevealConfirmation").toBool());
    EXPECT_EQ(textOf("alertTitle"), QStringLiteral("Reveal your private topic link?"));
    EXPECT_EQ(textOf("alertMessage"), root()->property("warningText").toString());
    EXPECT_EQ(textOf("alertAction"), QStringLiteral("Reveal link"));
    clickOn("alertCancel");
    waitForConfirmation(false);
    EXPECT_FALSE(root()->property("showSubscriptionRevealConfirmation").toBool());
    EXPECT_FALSE(root()->property("isSubscriptionSecretRevealed").toBool());
    EXPECT_TRUE(shown("hiddenRow"));
    EXPECT_FALSE(topicShown());

    // Confirmed: the code of exactly the link shown below the card.
    clickOn("revealButton");
    waitForConfirmation(true);
    clickOn("alertAction");
    waitForConfirmation(false);
    ASSERT_TRUE(root()->property("isSubscriptionSecretRevealed").toBool());
    EXPECT_FALSE(shown("hiddenRow"));
    EXPECT_TRUE(shown("revealedRow"));
    const QString shownLink = item("subscriptionLinkText")->property("text").toString();
    EXPECT_EQ(shownLink, QString::fromStdString(link()));
    // The link ends in the topic, so this ties the text on screen to the very topic that was kept
    // off it before.
    EXPECT_TRUE(shownLink.endsWith(QStringLiteral("/") + topic));
    QQuickItem* code = item("subscriptionQRCode");
    // The code must hold the same string that is displayed, so scanning and copying lead to the
    // same topic.
    EXPECT_EQ(code->property("value").toString(), shownLink);
    EXPECT_TRUE(code->property("hasImage").toBool());
    QQuickItem* image = findInItemTree(code, QStringLiteral("qrCodeImage"));
    EXPECT_DOUBLE_EQ(image->width(), 166);
    EXPECT_DOUBLE_EQ(image->height(), 166);
    EXPECT_FALSE(item("subscriptionLink")->property("truncated").toBool());
    const QQuickItem* card = item("subscribeCard");
    // Compares the link's top edge with the card's bottom edge in scene coordinates.
    EXPECT_GT(item("subscriptionLink")->mapToScene(QPointF(0, 0)).y(), card->mapToScene(QPointF(0, card->height())).y());
    EXPECT_EQ(textOf("copyLinkButton"), QStringLiteral("Copy private link"));

    // Copying goes through the model, which confirms in the banner.
    clickOn("copyLinkButton");
    EXPECT_EQ(environment.base.clipboard->string().value_or(""), link());
    EXPECT_TRUE(shown("noticeBanner"));

    clickOn("hideLinkButton");
    EXPECT_FALSE(root()->property("isSubscriptionSecretRevealed").toBool());
    EXPECT_TRUE(shown("hiddenRow"));
    // Tests for existence and not visibility: after hiding, the items that hold the link must be
    // gone.
    EXPECT_FALSE(exists("subscriptionQRCode"));
    EXPECT_FALSE(exists("subscriptionLink"));
}

TEST_F(OnboardingViewTests, LeavingTheSubscribeStepHidesTheLinkAgain) {
    show();
    // Covers both ways out of the step: forward to 4 with Continue, and back to 2 with Back. The
    // return trip then uses the opposite button.
    for (const int elsewhere : {4, 2}) {
        goTo(3);
        // Set directly to skip the dialog, which has its own test.
        root()->setProperty("isSubscriptionSecretRevealed", true);
        settle();
        ASSERT_TRUE(shown("revealedRow"));
        if (elsewhere == 4) {
            clickOn("continueButton");
        } else {
            clickOn("backButton");
        }
        EXPECT_FALSE(root()->property("isSubscriptionSecretRevealed").toBool());
        EXPECT_FALSE(root()->property("showSubscriptionRevealConfirmation").toBool());
        if (elsewhere == 4) {
            clickOn("backButton");
        } else {
            clickOn("continueButton");
        }
        ASSERT_EQ(step(), 3);
        EXPECT_TRUE(shown("hiddenRow")) << "coming back from step " << elsewhere;
        EXPECT_FALSE(exists("subscriptionQRCode"));
    }
}

TEST_F(OnboardingViewTests, LinkLongerThanTwoLinesIsCutWhileTheCodeHoldsAllOfIt) {
    // The address is 326 characters long (25 + 150 + 1 + 150) even before the topic, enough for
    // more than two lines.
    preferences.endpoint = "https://ntfy.example.com/" + std::string(150, 'a') + "/" + std::string(150, 'b');
    show();
    goTo(3);
    root()->setProperty("isSubscriptionSecretRevealed", true);
    settle();
    QQuickItem* box = item("subscriptionLink");
    QQuickItem* text = item("subscriptionLinkText");
    // The text item keeps all its lines, and the box around it does the cutting. With two lines or
    // fewer the checks below would have nothing to show.
    ASSERT_GT(text->property("lineCount").toInt(), 2);
    EXPECT_TRUE(box->property("truncated").toBool());
    EXPECT_TRUE(box->clip());
    const double lineHeight = box->property("lineHeight").toDouble();
    // The box is as high as two lines, so a line height of 16 would give 32, however many lines
    // the text has.
    EXPECT_NEAR(box->height(), 2 * lineHeight, 0.5) << "two lines show";
    EXPECT_TRUE(shown("subscriptionLinkEllipsis"));
    // All of it is still there to select and in the code.
    EXPECT_EQ(text->property("text").toString(), QString::fromStdString(link()));
    EXPECT_EQ(item("subscriptionQRCode")->property("value").toString(), QString::fromStdString(link()));
    EXPECT_TRUE(item("subscriptionQRCode")->property("hasImage").toBool());
}

TEST_F(OnboardingViewTests, WithoutALinkTheRevealedRowHasInstructionsOnly) {
    // The model gives no link for this plain http address, so the row is revealed with nothing to
    // encode or display.
    preferences.endpoint = "http://ntfy.example.com";
    show();
    goTo(3);
    root()->setProperty("isSubscriptionSecretRevealed", true);
    settle();
    EXPECT_TRUE(shown("revealedRow"));
    EXPECT_FALSE(exists("subscriptionQRCode"));
    EXPECT_FALSE(exists("subscriptionLink"));
    EXPECT_TRUE(shown("copyLinkButton"));
    EXPECT_TRUE(shown("hideLinkButton"));
    clickOn("copyLinkButton");
    // The button stays available but has nothing to copy: the clipboard was never written, and no
    // notice claims that it was.
    EXPECT_EQ(environment.base.clipboard->changeCount(), 0);
    EXPECT_FALSE(model().notice());
}

// ---- Phone test ----

TEST_F(OnboardingViewTests, PhoneTestWalksFromReadyThroughSendingToAwaitingConfirmation) {
    preferences = withFolder();
    useServer();
    show();
    goTo(4);
    // Ready.
    EXPECT_EQ(textOf("phoneTestTitle"), QStringLiteral("Ready to send a private setup test"));
    EXPECT_EQ(item("phoneTestSymbol")->property("name").toString(), QStringLiteral("iphone.and.arrow.forward"));
    EXPECT_EQ(textOf("sendTestButton"), QStringLiteral("Send test to iPhone"));
    EXPECT_FALSE(shown("sendTestButtonBusy"));
    EXPECT_FALSE(shown("confirmedArrivalCheckBox"));
    EXPECT_FALSE(enabled("startForwardingButton"));

    // In flight: the button is disabled and shows the indicator.
    server->enqueue(TestResponse::json(200, R"({"id":"one"})").withDelay(std::chrono::milliseconds(1500)));
    clickOn("sendTestButton");
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return model().isSendingTest(); }));
    settle();
    EXPECT_FALSE(enabled("sendTestButton"));
    EXPECT_TRUE(shown("sendTestButtonBusy"));
    EXPECT_FALSE(shown("confirmedArrivalCheckBox"));
    EXPECT_EQ(textOf("phoneTestTitle"), QStringLiteral("Ready to send a private setup test"));

    // Accepted: the arrival checkbox, unticked; Start forwarding waits for the tick.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return !model().isSendingTest(); }));
    settle();
    ASSERT_EQ(server->requestCount(), 1U);
    EXPECT_EQ(server->requests().front().method, "POST");
    EXPECT_TRUE(model().testSendAwaitingConfirmation());
    EXPECT_TRUE(enabled("sendTestButton"));
    EXPECT_FALSE(shown("sendTestButtonBusy"));
    EXPECT_TRUE(shown("confirmedArrivalCheckBox"));
    EXPECT_FALSE(checked("confirmedArrivalCheckBox"));
    EXPECT_EQ(textOf("phoneTestTitle"), QStringLiteral("Ready to send a private setup test"));
    EXPECT_EQ(notice(), "The ntfy server accepted the test. Confirm that it arrived on your iPhone.");
    EXPECT_FALSE(enabled("startForwardingButton"));
    clickOn("confirmedArrivalCheckBox");
    EXPECT_TRUE(enabled("startForwardingButton"));
}

TEST_F(OnboardingViewTests, EveryAcceptedTestMustBeConfirmedAnew) {
    preferences = withFolder();
    useServer();
    show();
    goTo(4);
    sendTest();
    clickOn("confirmedArrivalCheckBox");
    ASSERT_TRUE(enabled("startForwardingButton"));

    // The second acceptance has to take back the tick given for the first message, as it says
    // nothing about this one.
    sendTest();
    EXPECT_TRUE(shown("confirmedArrivalCheckBox"));
    EXPECT_FALSE(checked("confirmedArrivalCheckBox"));
    // Checked besides the checkbox, because this property and the control could drift apart.
    EXPECT_FALSE(root()->property("confirmedArrival").toBool());
    EXPECT_FALSE(enabled("startForwardingButton"));
}

// What happened before the failing test. tickedBefore needs acceptedBefore, since the checkbox
// appears only after an accepted test, which is why three of the four combinations are used.
struct FailedTestCase {
    const char* name;
    bool acceptedBefore;
    bool tickedBefore;
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class FailedPhoneTestTests : public OnboardingViewTests, public ::testing::WithParamInterface<FailedTestCase> {};

TEST_P(FailedPhoneTestTests, LeavesTheArrivalCheckboxAsItWas) {
    const FailedTestCase& c = GetParam();
    preferences = withFolder();
    useServer();
    show();
    goTo(4);
    if (c.acceptedBefore) {
        sendTest();
        if (c.tickedBefore) {
            clickOn("confirmedArrivalCheckBox");
        }
    }
    // Set only after the accepted test, so that one still succeeds; from here on the server
    // answers with 500.
    server->setDefaultResponse(TestResponse::json(500, "{}"));
    sendTest();
    EXPECT_TRUE(model().notice().has_value());
    // Rules out that the notice is simply left over from the earlier accepted test.
    EXPECT_NE(notice(), "The ntfy server accepted the test. Confirm that it arrived on your iPhone.");
    EXPECT_EQ(shown("confirmedArrivalCheckBox"), c.acceptedBefore);
    // Reads the checkbox even where it is not shown, so the item must exist while hidden. For
    // AcceptedNotTickedBefore the three checks expect shown, unticked and Start forwarding
    // disabled.
    EXPECT_EQ(checked("confirmedArrivalCheckBox"), c.tickedBefore);
    EXPECT_EQ(enabled("startForwardingButton"), c.tickedBefore);
}

// With an empty first argument the test names get no prefix. The function at the end takes each
// case's name as the suffix, so names may hold only letters, digits and underscores and must
// differ.
INSTANTIATE_TEST_SUITE_P(, FailedPhoneTestTests,
                         ::testing::Values(FailedTestCase{"NoTestAcceptedBefore", false, false},
                                           FailedTestCase{"AcceptedAndTickedBefore", true, true},
                                           FailedTestCase{"AcceptedNotTickedBefore", true, false}),
                         [](const ::testing::TestParamInfo<FailedTestCase>& param) { return std::string(param.param.name); });

TEST_F(OnboardingViewTests, TestConfirmedBeforeShowsDeliveredAndFinishesWithoutConfirmingAgain) {
    preferences = withFolder();
    // The stored flag stands for a test confirmed earlier. No server is needed, since this test
    // sends nothing.
    preferences.successfulPhoneTest = true;
    show();
    goTo(4);
    EXPECT_EQ(textOf("phoneTestTitle"), QStringLiteral("Test delivered"));
    EXPECT_EQ(item("phoneTestSymbol")->property("name").toString(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(textOf("sendTestButton"), QStringLiteral("Send again"));
    EXPECT_TRUE(shown("confirmedArrivalCheckBox"));
    // The earlier confirmation shows the checkbox but does not tick it; Start forwarding still
    // waits for the tick.
    EXPECT_FALSE(enabled("startForwardingButton"));
    clickOn("confirmedArrivalCheckBox");
    ASSERT_TRUE(enabled("startForwardingButton"));

    clickOn("startForwardingButton");
    // Completing runs on after the click, so the result is awaited before the window counter is
    // read.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return model().preferences().onboardingComplete; }));
    settle();
    EXPECT_EQ(environment.mainWindowHidden, 1);
    EXPECT_NE(notice(), "Phone test confirmed.") << "the model was not asked to confirm again";
    EXPECT_FALSE(model().preferences().isPaused);
}

TEST_F(OnboardingViewTests, StartForwardingThatCannotCompleteLeavesTheWindowOnTheLastStep) {
    // A test accepted and ticked, but the folder grant is gone.
    useServer();
    show();
    goTo(4);
    // The preferences were stored without a folder bookmark, so the phone test can pass while
    // completing the setup cannot.
    sendTest();
    clickOn("confirmedArrivalCheckBox");
    clickOn("startForwardingButton");
    // The notice marks the end of the attempt. Waiting for onboardingComplete would run into the
    // timeout, as it stays false here.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return notice() == "Complete folder access and confirm the phone test first."; }));
    settle();
    EXPECT_TRUE(model().preferences().successfulPhoneTest) << "the confirmation itself went through";
    EXPECT_FALSE(model().preferences().onboardingComplete);
    EXPECT_EQ(environment.mainWindowHidden, 0);
    EXPECT_EQ(step(), 4);
    EXPECT_TRUE(shown("noticeBanner"));
}

// ---- The whole flow ----

TEST_F(OnboardingViewTests, WholeFlowByClickingEndsOnTheDashboardWithTheWindowHidden) {
    useServer();
    // Stored by hand because show() is not called. `view` stays null in this test, so it has its
    // own press and onStep helpers that work on the real main window.
    environment.storePreferences(preferences);
    environment.base.folderChooser->answer = environment.base.locations.expectedNotificationFolderURL;
    WindowCoordinator windows(environment.engine);
    windows.setModel(&environment.bridge());
    // Passes the view's request to hide on to the real coordinator, so that the window really
    // disappears at the end. The callback refers to the local `windows` and must not be called
    // once that is gone.
    environment.onHideMainWindow = [&] { windows.hideMainWindow(); };
    windows.showMainWindow();
    QQuickView* window = windows.mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    UiTestEnvironment::settle();
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window));
    // The last press hides the window, which is then laid out no more.
    auto press = [&](const char* name, bool layOut = true) {
        QQuickItem* target = findInItemTree(window->contentItem(), QString::fromLatin1(name));
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(isShown(target)) << name;
        // Stricter than clickOn(): in this walk every button has to be usable when its turn comes.
        // A failure returns from the lambda only.
        ASSERT_TRUE(target->isEnabled()) << name;
        click(*window, target);
        UiTestEnvironment::settle();
        if (layOut) {
            EXPECT_TRUE(QQuickTest::qWaitForPolish(window));
        }
    };
    EXPECT_EQ(window->minimumSize(), QSize(680, 560)) << "onboarding's least size";
    auto onStep = [&](int expected) {
        QQuickItem* onboarding = findInItemTree(window->contentItem(), QStringLiteral("onboardingView"));
        ASSERT_NE(onboarding, nullptr);
        EXPECT_EQ(onboarding->property("step").toInt(), expected);
    };

    press("understandsDeliveryCheckBox");
    press("continueButton");
    onStep(1);
    press("chooseFolderButton");
    ASSERT_TRUE(model().hasNotificationFolderBookmark());
    press("continueButton");
    onStep(2);
    press("modeCard-generic");
    EXPECT_EQ(model().preferences().privacyMode, PrivacyMode::generic);
    press("continueButton");
    onStep(3);
    press("revealButton");
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] {
        return isShown(findInItemTree(window->contentItem(), QStringLiteral("alertAction")));
    }));
    // The button counts as shown from the moment the dialog starts to open. The pause lets the
    // animation end, so the click hits it where it finally rests.
    QTest::qWait(250);
    press("alertAction");
    // Leaving the step hides the link again, so the code has to be seen before Continue is
    // pressed.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] {
        return isShown(findInItemTree(window->contentItem(), QStringLiteral("subscriptionQRCode")));
    }));
    press("continueButton");
    onStep(4);
    press("sendTestButton");
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return model().testSendAwaitingConfirmation(); }));
    UiTestEnvironment::settle();
    EXPECT_EQ(server->requestCount(), 1U);
    press("confirmedArrivalCheckBox");
    press("startForwardingButton", false);

    // Waits for both conditions, because the preference and the window do not have to change in
    // the same moment.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return model().preferences().onboardingComplete && !window->isVisible(); }));
    UiTestEnvironment::settle();
    EXPECT_TRUE(model().preferences().successfulPhoneTest);
    EXPECT_FALSE(model().preferences().isPaused);
    EXPECT_EQ(environment.mainWindowHidden, 1);
    EXPECT_EQ(windows.mainWindow(), window) << "hidden, not closed";
    // The content is looked up in the hidden window, which shows that it has already changed to
    // the dashboard before anyone opens it again.
    auto* screen = findInItemTree(window->contentItem(), QStringLiteral("rootScreen"));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->property("source").toString().endsWith(QStringLiteral("/DashboardView.qml")));
    windows.closeAll();
}

} // namespace
} // namespace quillmark::testing
