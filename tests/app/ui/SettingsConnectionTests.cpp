// The Connection pane: the form loaded whenever the pane is shown, the fields of each
// authentication mode with their secrets, the server caption, the masked topic with its
// disclosure alert, the rotation, and the busy rules of saving and testing.

#include "SettingsWindowHarness.hpp"
#include "delivery/KeychainStore.hpp"
#include "model/AppModel.hpp"
#include "platform/async/OneShotEvent.hpp"
#include "support/HeldKeychainBackend.hpp"
#include "support/HttpsTestServer.hpp"

#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmark::testing {
namespace {

// Drives the Connection pane through a settings window and checks both what the pane shows and
// what the model behind it holds. Preferences and secrets are stored first; open() then asks for
// the model, opens the window and picks the tab, so that the pane's first load finds them. Input
// goes through the window harness, and results are read back from item properties, the model's
// preferences and its notice. Stored secrets arrive later than the rest of the form, so they are
// waited for instead of read at once. Two derived fixtures change a dependency before open() runs:
// one puts in a keychain whose reads can be held, the other a local HTTPS server with its own
// certificate authority.
constexpr int masked = 2; // TextInput.Password
constexpr int plain = 0;  // TextInput.Normal

// Both captions are compared as whole strings, so a change of wording in the pane has to be made
// here as well.
const QString publicCaption = QStringLiteral(
    "The public service processes notification data and typically caches messages for about 12 hours. Anonymous "
    "publishing is rate limited.");
const QString customCaption =
    QStringLiteral("Custom servers must use HTTPS. Verify their privacy, retention, and authentication settings.");

// Common ground for the tests of this pane. A test that needs secrets or another backend arranges
// them before it calls open(), because the pane's load starts there.
class ConnectionPaneTests : public ::testing::Test {
protected:
    // The order matters: the preferences are stored before model() is asked for, and the model is
    // there before the window opens. The result of model() is dropped because the call is made for
    // its effect.
    void open(StoredPreferences preferences = UiTestEnvironment::completedSetup()) {
        environment.storePreferences(preferences);
        environment.model();
        window.open();
        window.chooseTab(SettingsWindowHarness::connection);
    }

    // Looks the field up and reads its mode anew on each call, so a value taken before a click
    // says nothing about the state after it.
    int echoMode() { return window.item(QStringLiteral("topicField"))->property("echoMode").toInt(); }
    // The keyring's answer reaches the field on a later turn of the event loop.
    bool credentialFieldShows(const QString& text) {
        // Polls for up to five seconds and reports whether the text appeared, so the caller has to
        // assert the result. It succeeds at once if the field already shows the text, which is why
        // the tests give each mode a different secret.
        return UiTestEnvironment::waitFor(
            [&] { return window.text(QStringLiteral("credentialField")) == text; }, std::chrono::seconds(5));
    }
    QQuickItem* pane() { return window.item(QStringLiteral("connectionPane")); }

    // Declared first because the store and the window below are built from it. Members are
    // destroyed in reverse order, so both are gone before the environment is.
    UiTestEnvironment environment;
    // Built on the backend the environment has at this moment, before a derived fixture's
    // constructor can replace it. Tests use it to plant secrets and to check what is stored.
    KeychainStore keychain{environment.base.keychain, "app.quillmark.tests"};
    SettingsWindowHarness window{environment};
};

// Each field is loaded, overwritten by typing and loaded again, which separates what the form
// holds from what is saved.
TEST_F(ConnectionPaneTests, theFormLoadsTheSavedConnectionEachTimeItIsShown) {
    StoredPreferences preferences = UiTestEnvironment::completedSetup();
    preferences.endpoint = "https://ntfy.example.com/base";
    preferences.authenticationMode = AuthenticationMode::basic;
    preferences.authenticationUsername = "ada";
    // Saved before open() and under the account of the basic mode, so the pane's first read for
    // that mode finds it.
    keychain.saveString("s3cret", "ntfy-basic-password");
    open(preferences);
    EXPECT_EQ(window.text(QStringLiteral("endpointField")), QStringLiteral("https://ntfy.example.com/base"));
    EXPECT_EQ(window.item(QStringLiteral("authenticationPicker"))->property("displayText").toString(),
              QStringLiteral("Username & password"));
    EXPECT_EQ(window.text(QStringLiteral("usernameField")), QStringLiteral("ada"));
    // Only the secret is waited for; the other fields are filled by the load itself and can be
    // compared at once.
    EXPECT_TRUE(credentialFieldShows(QStringLiteral("s3cret")));
    EXPECT_EQ(window.text(QStringLiteral("topicField")), QString::fromStdString(environment.model().topic()));

    window.type(QStringLiteral("endpointField"), QStringLiteral("https://elsewhere.example.com"));
    window.type(QStringLiteral("usernameField"), QStringLiteral("grace"));
    window.type(QStringLiteral("topicField"), QStringLiteral("typed-topic"));
    EXPECT_EQ(pane()->property("endpoint").toString(), QStringLiteral("https://elsewhere.example.com"));
    EXPECT_EQ(environment.model().preferences().endpoint, "https://ntfy.example.com/base") << "typing saves nothing";

    // Leaving the tab and coming back makes the pane load again. The address returns from the
    // typed elsewhere.example.com to the saved one, and the user name from grace to ada.
    window.chooseTab(SettingsWindowHarness::general);
    window.chooseTab(SettingsWindowHarness::connection);
    EXPECT_EQ(window.text(QStringLiteral("endpointField")), QStringLiteral("https://ntfy.example.com/base"));
    EXPECT_EQ(window.text(QStringLiteral("usernameField")), QStringLiteral("ada"));
    EXPECT_EQ(window.text(QStringLiteral("topicField")), QString::fromStdString(environment.model().topic()));
}

TEST_F(ConnectionPaneTests, eachAuthenticationModeShowsItsOwnFields) {
    open();
    struct Case {
        const char* mode;
        bool username;
        bool credential;
        const char* credentialTitle;
    };
    // The form opens in mode none, so starting with bearer makes each pick a real change. Ending
    // with none checks that rows which were visible disappear again.
    const Case cases[] = {
        {"bearer", false, true, "Access token"},
        {"basic", true, true, "Password"},
        {"none", false, false, ""},
    };
    for (const Case& c : cases) {
        window.pick(QStringLiteral("authenticationPicker"), QString::fromLatin1(c.mode));
        EXPECT_EQ(isShown(window.item(QStringLiteral("usernameRow"))), c.username) << c.mode;
        EXPECT_EQ(isShown(window.item(QStringLiteral("credentialRow"))), c.credential) << c.mode;
        // Mode none has no secret, so the empty title in its table entry is not compared with
        // anything.
        if (c.credential) {
            EXPECT_EQ(window.item(QStringLiteral("credentialRow"))->property("title").toString(),
                      QString::fromLatin1(c.credentialTitle));
            EXPECT_EQ(window.item(QStringLiteral("credentialField"))->property("echoMode").toInt(), masked);
        }
    }
}

TEST_F(ConnectionPaneTests, everyModeChangeRefillsTheSecretFromItsStoredOneAndDropsTyping) {
    // The two secrets differ, so a field filled from the wrong account cannot pass.
    keychain.saveString("token-1", "ntfy-bearer-token");
    keychain.saveString("password-1", "ntfy-basic-password");
    open();
    EXPECT_EQ(pane()->property("credential").toString(), QString()) << "mode none has no secret";
    window.pick(QStringLiteral("authenticationPicker"), QStringLiteral("bearer"));
    EXPECT_TRUE(credentialFieldShows(QStringLiteral("token-1")));
    // This text must be gone after the way through basic and back: the field then shows token-1
    // again.
    window.type(QStringLiteral("credentialField"), QStringLiteral("typed but not saved"));
    window.pick(QStringLiteral("authenticationPicker"), QStringLiteral("basic"));
    EXPECT_TRUE(credentialFieldShows(QStringLiteral("password-1")));
    window.pick(QStringLiteral("authenticationPicker"), QStringLiteral("bearer"));
    EXPECT_TRUE(credentialFieldShows(QStringLiteral("token-1")));
    // Read from the store itself, to show that neither the typing nor the mode changes wrote
    // anything to it.
    EXPECT_EQ(keychain.readString("ntfy-bearer-token"), "token-1");
}

// The stored token's read waits, as on a locked keyring's prompt, until the test releases it.
class HeldCredentialTests : public ConnectionPaneTests {
protected:
    // The members exist before this body runs, so held already wraps the original backend when it
    // takes that backend's place. The swap has to happen before open() asks for the model.
    HeldCredentialTests() {
        keychain.saveString("token-1", "ntfy-bearer-token");
        keychain.saveString("password-1", "ntfy-basic-password");
        environment.base.keychain = held;
    }
    // Nothing may still wait on the keyring worker when the model goes.
    ~HeldCredentialTests() override { held->release(); }

    // With the saved mode bearer, the pane's load waits on the token.
    void openHeld() {
        // The saved mode decides which secret the load reads; with bearer it is the account held
        // below.
        StoredPreferences preferences = UiTestEnvironment::completedSetup();
        preferences.authenticationMode = AuthenticationMode::bearer;
        // Set before the pane opens, since the read begins with the load and could otherwise be
        // answered before the hold is in place.
        held->hold("ntfy-bearer-token");
        open(preferences);
        // Returning only once the read is waiting gives the tests a fixed starting point. A failed
        // ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return held->waitingReads() == 1; }));
    }
    // Shown again, the pane loads the saved mode again and waits on the token.
    void showAgainHeld() {
        // Held anew because the round before ended with release(), and before the tab changes
        // because that is what starts the next read.
        held->hold("ntfy-bearer-token");
        window.chooseTab(SettingsWindowHarness::general);
        window.chooseTab(SettingsWindowHarness::connection);
        ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return held->waitingReads() == 1; }));
    }
    // Reads the pane's own property instead of the field's text, so it also works in mode none,
    // where the credential row is hidden.
    QString credential() { return pane()->property("credential").toString(); }

    // This initializer runs before the constructor's body, so it wraps the original backend and
    // not itself.
    std::shared_ptr<HeldKeychainBackend> held = std::make_shared<HeldKeychainBackend>(environment.base.keychain);
};

// Covers a read that is slow but still wanted: the mode is bearer again when the token comes, so
// the token may fill the field.
TEST_F(HeldCredentialTests, theWindowKeepsWorkingWhileTheReadWaitsAndTheSecretFillsTheFieldWhenItComes) {
    openHeld();
    EXPECT_EQ(credential(), QString());
    window.type(QStringLiteral("endpointField"), QStringLiteral("https://ntfy.example.com"));
    EXPECT_EQ(pane()->property("endpoint").toString(), QStringLiteral("https://ntfy.example.com"));
    // Two more mode changes ask for two more secrets while the first read is still held. The count
    // stays at 1 because the reads are served one after another.
    window.pick(QStringLiteral("authenticationPicker"), QStringLiteral("basic"));
    window.pick(QStringLiteral("authenticationPicker"), QStringLiteral("bearer"));
    EXPECT_EQ(held->waitingReads(), 1) << "the other reads queue behind the held one";

    held->release();
    EXPECT_TRUE(credentialFieldShows(QStringLiteral("token-1")));
    EXPECT_EQ(window.text(QStringLiteral("endpointField")), QStringLiteral("https://ntfy.example.com"))
        << "the secret's arrival reloads nothing else";
}

// Each case makes the waiting token outdated in another way and then lets it arrive. A pane that
// took every answer would show token-1 where the table expects an empty field or the typed text.
TEST_F(HeldCredentialTests, aSecretThatComesAfterAModeChangeOrAfterTypingChangesNothing) {
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        QString field;
    };
    const Case cases[] = {
        {"mode none chosen", [&] { window.pick(QStringLiteral("authenticationPicker"), QStringLiteral("none")); },
         QString()},
        // The password's read queues behind the held one on the keyring worker, so the token comes first.
        {"basic chosen", [&] { window.pick(QStringLiteral("authenticationPicker"), QStringLiteral("basic")); },
         QString()},
        {"a token typed", [&] { window.type(QStringLiteral("credentialField"), QStringLiteral("typed")); },
         QStringLiteral("typed")},
    };
    openHeld();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses the read that openHeld() left waiting. The later ones need a fresh
        // load, which also brings back the saved bearer mode. The comparison of addresses works
        // because c refers to the array element itself.
        if (&c != &cases[0]) {
            showAgainHeld();
        }
        // Has to happen while the read is still held, or the answer would not be late.
        c.meanwhile();
        // Taken as the late token reaches the view, after the pane's own handler.
        std::optional<QString> atLateToken;
        // Connected before release() so that the answer cannot be missed. Qt calls direct
        // connections in the order they were made, so a handler added now runs after those the
        // pane made while loading.
        const auto connection = QObject::connect(
            &environment.bridge(), &ModelBridge::storedCredentialRead, [&](const QString& mode, const QString&) {
                // In the basic case the password's answer arrives through the same signal. Without
                // this check it could overwrite the value taken for the token.
                if (mode == QStringLiteral("bearer")) {
                    atLateToken = credential();
                }
            });
        held->release();
        EXPECT_TRUE(UiTestEnvironment::waitFor([&] { return atLateToken.has_value(); }));
        // The handler refers to atLateToken, which ends with this pass of the loop, so it must not
        // stay connected for the answers of the next one.
        QObject::disconnect(connection);
        // The fallback is a text no case expects, so a missing answer fails the comparison and
        // does not throw.
        EXPECT_EQ(atLateToken.value_or(QStringLiteral("no answer")).toStdString(), c.field.toStdString());
    }
    // The password's own answer still fills its field.
    window.pick(QStringLiteral("authenticationPicker"), QStringLiteral("basic"));
    EXPECT_TRUE(credentialFieldShows(QStringLiteral("password-1")));
}

// The hold is not released before the checks, so the answer seen here can only come from the
// shutdown.
TEST_F(HeldCredentialTests, quittingEndsAWaitingReadAndLeavesTheFieldEmpty) {
    openHeld();
    // The spy has to exist before the shutdown, because it records only signals sent after its
    // creation.
    QSignalSpy answers(&environment.bridge(), &ModelBridge::storedCredentialRead);
    environment.run([&]() -> boost::asio::awaitable<void> { co_await environment.model().shutdown(); });
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return !answers.isEmpty(); }, std::chrono::seconds(5)))
        << "the shutdown did not end the read";
    // No read may be left blocked after the shutdown. The answer that ended it carries an empty
    // secret, which the pane shows as an empty field.
    EXPECT_EQ(held->waitingReads(), 0);
    EXPECT_EQ(answers.first().at(1).toString(), QString());
    EXPECT_EQ(credential(), QString());
}

TEST_F(ConnectionPaneTests, theCaptionComparesTheAddressExactlyWithTheDefault) {
    open();
    // The caption is a reference to one of the two constants at the top, which outlive the table.
    struct Case {
        const char* endpoint;
        const QString& caption;
    };
    // The entries after the default differ from it by a slash, a trailing space or the case of the
    // scheme. They count as custom even where a URL parser would see the same server, because the
    // text is compared as typed.
    const Case cases[] = {
        {"https://ntfy.sh", publicCaption},
        {"https://ntfy.sh/", customCaption},
        {"https://ntfy.sh ", customCaption},
        {"HTTPS://ntfy.sh", customCaption},
        {"https://ntfy.example.com", customCaption},
        {"", customCaption},
    };
    // Checked before any typing, so it covers the caption the load itself sets.
    EXPECT_EQ(window.text(QStringLiteral("serverCaption")), publicCaption) << "the default address";
    EXPECT_EQ(window.item(QStringLiteral("endpointField"))->property("placeholderText").toString(),
              QStringLiteral("https://ntfy.sh"));
    for (const Case& c : cases) {
        window.type(QStringLiteral("endpointField"), QString::fromLatin1(c.endpoint));
        EXPECT_EQ(window.text(QStringLiteral("serverCaption")), c.caption) << '"' << c.endpoint << '"';
    }
}

// Goes through both answers of the alert. Cancelling keeps the echo mode at 2, confirming turns it
// to 0, and hiding the topic again needs no alert.
TEST_F(ConnectionPaneTests, theTopicIsShownOnlyThroughTheAlertsRevealLink) {
    open();
    EXPECT_EQ(echoMode(), masked);
    // The same item serves for both directions and only changes its text, so the pointer stays
    // usable for the later click on Hide.
    QQuickItem* reveal = window.item(QStringLiteral("revealTopicButton"));
    EXPECT_EQ(reveal->property("text").toString(), QStringLiteral("Reveal…"));

    window.click(reveal);
    ASSERT_TRUE(window.isOpen(QStringLiteral("topicDisclosureAlert")));
    EXPECT_EQ(window.object(QStringLiteral("topicDisclosureAlert"))->property("titleText").toString(),
              QStringLiteral("Reveal your private topic link?"));
    EXPECT_EQ(echoMode(), masked) << "not before the alert is answered";
    window.answer(QStringLiteral("topicDisclosureAlert"), false);
    EXPECT_EQ(echoMode(), masked);

    window.click(reveal);
    window.answer(QStringLiteral("topicDisclosureAlert"), true);
    EXPECT_EQ(echoMode(), plain);
    EXPECT_EQ(reveal->property("text").toString(), QStringLiteral("Hide"));
    // The button now reads Hide, so this click masks the topic directly.
    window.click(reveal);
    EXPECT_EQ(echoMode(), masked);
    EXPECT_FALSE(window.isOpen(QStringLiteral("topicDisclosureAlert")));
}

TEST_F(ConnectionPaneTests, theMaskedTopicShowsOnlyWholeDotsInsideTheFieldsPadding) {
    open();
    QQuickItem* field = window.item(QStringLiteral("topicField"));
    // A separate item inside the field draws the bullets while the field is not being edited, so
    // it is looked up within the field.
    QQuickItem* dots = itemIn(field, QStringLiteral("wholeDots"));
    ASSERT_TRUE(isShown(dots));
    const QString shown = dots->property("text").toString();
    EXPECT_FALSE(shown.isEmpty());
    // If every character is a bullet, the count equals the length. The width check that follows
    // allows half a pixel, since the sizes are real numbers.
    EXPECT_EQ(shown.count(QChar(0x2022)), shown.size()) << "a bullet per character, nothing of the topic";
    // The last dot ends inside the padding, however long the topic.
    EXPECT_LE(dots->x() + dots->property("contentWidth").toReal(),
              field->width() - field->property("rightPadding").toReal() + 0.5);
    // Editing shows the field's own mask, so the caret and the selection are where the text is.
    field->forceActiveFocus();
    // Lets the change of focus reach the items before their visibility is read.
    UiTestEnvironment::settle();
    EXPECT_FALSE(isShown(dots));
}

TEST_F(ConnectionPaneTests, copyingAsksFirstWhileTheTopicIsMasked) {
    open();
    auto& clipboard = *environment.base.clipboard;
    // Taken from the model beforehand, as the value both copies have to match.
    const std::string link = std::string(environment.model().topicSubscriptionURL()->buffer());

    window.click(QStringLiteral("copyTopicLinkButton"));
    EXPECT_EQ(window.object(QStringLiteral("topicDisclosureAlert"))->property("titleText").toString(),
              QStringLiteral("Copy your private topic link?"));
    // The clipboard starts empty, so an empty optional here shows that nothing was copied ahead of
    // the answer.
    EXPECT_EQ(clipboard.string(), std::nullopt);
    window.answer(QStringLiteral("topicDisclosureAlert"), true);
    EXPECT_EQ(clipboard.string(), link);
    EXPECT_EQ(echoMode(), masked) << "copying leaves the topic masked";

    // Replaces the first copy. Otherwise the link would still be there and the last check would
    // pass without a second copy.
    clipboard.copyFromAnotherApplication("other");
    window.click(QStringLiteral("revealTopicButton"));
    window.answer(QStringLiteral("topicDisclosureAlert"), true);
    window.click(QStringLiteral("copyTopicLinkButton"));
    EXPECT_FALSE(window.isOpen(QStringLiteral("topicDisclosureAlert"))) << "no alert while the topic is shown";
    EXPECT_EQ(clipboard.string(), link);
}

// Leaving is tried in two ways: by changing the tab with the topic revealed, and by hiding the
// window with an alert open.
TEST_F(ConnectionPaneTests, leavingThePaneMasksTheTopicAndWithdrawsTheAlert) {
    open();
    window.click(QStringLiteral("revealTopicButton"));
    window.answer(QStringLiteral("topicDisclosureAlert"), true);
    ASSERT_EQ(echoMode(), plain);
    window.chooseTab(SettingsWindowHarness::apps);
    window.chooseTab(SettingsWindowHarness::connection);
    EXPECT_EQ(echoMode(), masked);

    window.click(QStringLiteral("copyTopicLinkButton"));
    ASSERT_TRUE(window.isOpen(QStringLiteral("topicDisclosureAlert")));
    // The window closes while the alert is up (the modal alert keeps the tabs from a click).
    window.view().hide();
    environment.settle();
    // A withdrawn alert counts as no consent: it is closed, and the clipboard stays empty even
    // after the window has gone.
    EXPECT_FALSE(window.isOpen(QStringLiteral("topicDisclosureAlert")));
    EXPECT_EQ(environment.base.clipboard->string(), std::nullopt);
    window.view().show();
    environment.settle();
    EXPECT_EQ(echoMode(), masked);
}

TEST_F(ConnectionPaneTests, rotatingAsksFirstThenShowsTheNewTopicMasked) {
    open();
    const std::string before = environment.model().topic();
    window.click(QStringLiteral("revealTopicButton"));
    // The topic is revealed first, so that the check for masking at the end shows the effect of
    // the rotation and not just the initial state.
    window.answer(QStringLiteral("topicDisclosureAlert"), true);

    window.click(QStringLiteral("rotateTopicButton"));
    EXPECT_EQ(window.object(QStringLiteral("rotateConfirmation"))->property("titleText").toString(),
              QStringLiteral("Rotate the secret topic?"));
    window.answer(QStringLiteral("rotateConfirmation"), false);
    EXPECT_EQ(environment.model().topic(), before);

    window.click(QStringLiteral("rotateTopicButton"));
    window.answer(QStringLiteral("rotateConfirmation"), true);
    // The rotation finishes on a later turn of the event loop, so the changed topic is the sign to
    // wait for. Settling afterwards lets the field follow the model.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return environment.model().topic() != before; }));
    environment.settle();
    EXPECT_EQ(window.text(QStringLiteral("topicField")), QString::fromStdString(environment.model().topic()));
    EXPECT_EQ(echoMode(), masked);
    // A new topic makes the earlier phone test worthless, since the phone still listens to the old
    // one. The rotation therefore clears the test and pauses forwarding.
    EXPECT_FALSE(environment.model().preferences().successfulPhoneTest);
    EXPECT_TRUE(environment.model().preferences().isPaused);
    EXPECT_EQ(environment.model().notice(), "Topic rotated. Subscribe your iPhone to the new link, then send a test.");
}

TEST_F(ConnectionPaneTests, saveCannotBePressedAgainWhileASaveRuns) {
    open();
    // The save's engine refresh waits at the engine's stop until released.
    auto gate = std::make_shared<OneShotEvent>();
    // Set before the click, so the save stays in progress for as long as the checks below need it.
    environment.base.scriptedEngine->stopGate = gate;
    QQuickItem* save = window.item(QStringLiteral("saveConnectionButton"));
    window.type(QStringLiteral("endpointField"), QStringLiteral("https://ntfy.example.com"));
    window.click(save);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(pane()->property("isSaving").toBool());
    // A second click while the button is disabled. If it started another save, the engine would be
    // asked to stop twice.
    testing::click(window.view(), save);
    environment.settle();
    EXPECT_EQ(environment.base.scriptedEngine->count("stop"), 1u) << "one save only";

    // Opening the gate lets the waiting stop go on. The engine then gives up its pointer so that
    // later stops do not wait, while the local one keeps the event alive.
    gate->set();
    environment.base.scriptedEngine->stopGate.reset();
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return save->isEnabled(); }));
    EXPECT_EQ(environment.model().preferences().endpoint, "https://ntfy.example.com");
    EXPECT_EQ(environment.model().notice(), "Connection saved. Send a successful test before resuming forwarding.");
}

// The address uses http, which the save refuses. The pane has to leave its busy state although
// nothing was saved, and the typed address stays so that it can be corrected.
TEST_F(ConnectionPaneTests, aFailedSaveEndsTheBusyStateAndKeepsTheForm) {
    open();
    window.type(QStringLiteral("endpointField"), QStringLiteral("http://ntfy.example.com"));
    window.click(QStringLiteral("saveConnectionButton"));
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return !pane()->property("isSaving").toBool(); }));
    EXPECT_EQ(environment.model().notice(), "Enter a complete HTTPS ntfy server address without credentials in the URL.");
    EXPECT_EQ(window.text(QStringLiteral("endpointField")), QStringLiteral("http://ntfy.example.com"));
}

// Sends phone tests over HTTPS to a server in this process. The window is already open when a test
// body starts, so the bodies do not call open() themselves.
class PhoneTestTests : public ConnectionPaneTests {
protected:
    void SetUp() override {
        // The server's certificate comes from the authority created for this test, so the session
        // has to trust it before the model is asked for.
        environment.base.sessionConfiguration.trustedCertificatesPEM = authority.certificatePEM();
        StoredPreferences preferences = UiTestEnvironment::completedSetup();
        preferences.endpoint = server.url("/");
        // With the flag cleared, the confirmation button and the flag itself can change only
        // through what the test does.
        preferences.successfulPhoneTest = false;
        preferences.isPaused = true;
        open(preferences);
    }

    // Declared ahead of the server, which is built with it.
    TestCertificateAuthority authority;
    HttpsTestServer server{authority};
};

TEST_F(PhoneTestTests, sendIsDisabledWhileATestIsInFlightAndTheConfirmationFollows) {
    // Queued before the click, so the request finds its answer. The delay of 800 ms keeps the test
    // in flight while the disabled button is checked and clicked again.
    server.enqueue(TestResponse::json(200, R"({"id":"t1"})").withDelay(std::chrono::milliseconds(800)));
    QQuickItem* send = window.item(QStringLiteral("sendTestButton"));
    QQuickItem* confirm = window.item(QStringLiteral("confirmTestButton"));
    EXPECT_FALSE(isShown(confirm)) << "no test was accepted yet";

    window.click(send);
    EXPECT_FALSE(send->isEnabled());
    testing::click(window.view(), send);
    // The button coming back marks the end of the test. Only then is the count of requests final:
    // two clicks, one request.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return send->isEnabled(); }));
    EXPECT_EQ(server.requestCount(), 1u) << "one test only";
    EXPECT_TRUE(server.requests().front().header("X-Quillmark-Delivery-ID")->starts_with("setup-test-"));
    ASSERT_TRUE(isShown(confirm));

    window.click(confirm);
    // An accepted request alone is not a successful test; the flag is set once the user confirms
    // that the message came.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return environment.model().preferences().successfulPhoneTest; }));
    environment.settle();
    EXPECT_FALSE(isShown(confirm)) << "gone once the test is confirmed";
    EXPECT_EQ(environment.model().notice(), "Phone test confirmed.");
}

TEST_F(PhoneTestTests, aRefusedTestShowsNoConfirmation) {
    server.enqueue(TestResponse::json(401, "{}"));
    window.click(QStringLiteral("sendTestButton"));
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return !environment.model().isSendingTest(); }));
    // Gives a wrongly shown button the time to appear, so that its absence means something.
    environment.settle();
    EXPECT_FALSE(isShown(window.item(QStringLiteral("confirmTestButton"))));
    EXPECT_EQ(environment.model().notice(),
              "The ntfy server rejected the test (HTTP 401). Check authentication and try again.");
}

} // namespace
} // namespace quillmark::testing
