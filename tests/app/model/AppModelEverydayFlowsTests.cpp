// Pausing, privacy mode, blocking, the folder chooser, onboarding, launch at login, the topic link
// on the clipboard and clearing the queue.
#include "delivery/KeychainStore.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "model/PreferencesStore.hpp"
#include "support/AppModelTestEnvironment.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using State = EngineSnapshot::State;
using Calls = std::vector<std::string>;
using testing::AppModelTestEnvironment;

// The model is not made with the fixture but by makeModel(), because the preferences and the topic
// have to be in place before it is constructed.
class AppModelEverydayFlows : public ::testing::Test {
protected:
    AppModelTestEnvironment environment;
    // Null until makeModel() has run. The table test leaves it null and makes a model of its own
    // for each row.
    std::shared_ptr<AppModel> model;

    // Two calls for the same folder give equal bytes, which lets a test compare the model's saved
    // grant with a newly made one.
    std::vector<std::uint8_t> bookmark() {
        return ScopedFolderBookmarkPermission{environment.locations.expectedNotificationFolderURL}.makeBookmark(
            environment.locations.expectedNotificationFolderURL);
    }

    // Starts from preferences with which the engine can run; arrange then takes away or changes
    // what the test is about.
    void makeModel(const std::function<void(StoredPreferences&)>& arrange = {}) {
        StoredPreferences preferences = StoredPreferences::initial;
        preferences.onboardingComplete = true;
        preferences.successfulPhoneTest = true;
        preferences.isPaused = false;
        preferences.notificationFolderBookmark = bookmark();
        // The default argument is an empty std::function, and calling one throws
        // std::bad_function_call.
        if (arrange) {
            arrange(preferences);
        }
        PreferencesStore(environment.defaults, preferencesKey).save(preferences);
        // Saved before the model is made, so it reads this topic instead of creating a random one.
        // The link tests depend on the fixed text.
        KeychainStore(environment.keychain, "app.quillmark.tests").saveString("qm-topic", "ntfy-topic");
        model = environment.makeModel();
    }

    StoredPreferences stored() { return PreferencesStore(environment.defaults, preferencesKey).load(); }
    testing::ScriptedForwardingEngine& engine() { return *environment.scriptedEngine; }
    // The model's plain setters return before their refresh has run, so a test calls this before
    // it looks at the engine.
    void settle() { environment.settle(); }
};

// One row of the flow table. arrange and check may be empty and are then skipped; act has to be
// set. calls is the complete list of engine calls that the action causes, so an empty list means
// that the engine was left alone.
struct FlowCase {
    const char* name;
    std::function<void(StoredPreferences&)> arrange;
    std::function<void(AppModel&, AppModelTestEnvironment&)> act;
    Calls calls;
    std::function<void(const StoredPreferences&, const testing::ScriptedForwardingEngine&)> check;
};

// The rows separate three outcomes: no refresh, a refresh that keeps the queue, and a refresh that
// discards it first. Discarding matters where queued content was collected under settings that no
// longer apply, such as another privacy mode or a newly blocked app.
TEST_F(AppModelEverydayFlows, eachFlowRefreshesAndDiscardsAsItsRowSays) {
    // Runs a coroutine action to its end inside act. Rows whose action is a plain call do not need
    // it and rely on the settle() in the loop.
    const auto run = [](AppModelTestEnvironment& target, auto coroutine) { target.run(coroutine); };
    const FlowCase cases[] = {
        {"pause", {}, [](AppModel& m, AppModelTestEnvironment&) { m.setPaused(true); },
         Calls{"stop", "discard"},
         [](const StoredPreferences& p, const testing::ScriptedForwardingEngine&) {
             EXPECT_TRUE(p.isPaused);
             // Set when pausing, so that the next start passes over what arrived in the meantime.
             EXPECT_EQ(p.skipExistingNotificationsOnNextStart, true);
             // False and not nullopt: the flag was set for the discard and cleared again once the
             // discard succeeded.
             EXPECT_EQ(p.discardQueuedContentOnNextStart, false);
         }},
        {"resume", [](StoredPreferences& p) { p.isPaused = true; },
         [](AppModel& m, AppModelTestEnvironment&) { m.setPaused(false); }, Calls{"stop", "discard", "start"},
         [](const StoredPreferences& p, const testing::ScriptedForwardingEngine& e) {
             EXPECT_FALSE(p.isPaused);
             // The row begins paused but without the skip flag, so resuming has to set it itself.
             EXPECT_TRUE(e.starts.back().skipExistingRecords) << "existing notifications are skipped";
             EXPECT_EQ(p.skipExistingNotificationsOnNextStart, true) << "until the engine reports forwarding";
         }},
        {"pause twice", [](StoredPreferences& p) { p.isPaused = true; },
         [](AppModel& m, AppModelTestEnvironment&) { m.setPaused(true); }, Calls{},
         [](const StoredPreferences& p, const testing::ScriptedForwardingEngine&) {
             // Still nullopt, so the second pause returned before it touched anything.
             EXPECT_EQ(p.skipExistingNotificationsOnNextStart, std::nullopt);
         }},
        {"privacy mode changed", {},
         [](AppModel& m, AppModelTestEnvironment&) { m.setPrivacyMode(PrivacyMode::full); },
         Calls{"stop", "discard", "start"},
         [](const StoredPreferences& p, const testing::ScriptedForwardingEngine& e) {
             EXPECT_EQ(p.privacyMode, PrivacyMode::full);
             EXPECT_EQ(e.starts.back().configuration.privacyMode, PrivacyMode::full);
         }},
        {"privacy mode unchanged", {},
         [](AppModel& m, AppModelTestEnvironment&) { m.setPrivacyMode(PrivacyMode::titleOnly); }, Calls{}, {}},
        {"block, trimmed", {},
         [](AppModel& m, AppModelTestEnvironment&) { m.setAppBlocked(true, " \tcom.example.mail\n"); },
         Calls{"stop", "discard", "start"},
         [](const StoredPreferences& p, const testing::ScriptedForwardingEngine& e) {
             // The spaces, the tab and the line break around the identifier are gone, both in the
             // saved list and in the engine's configuration.
             EXPECT_EQ(p.blockedAppIdentifiers, Calls{"com.example.mail"});
             EXPECT_EQ(e.starts.back().configuration.blockedAppIdentifiers,
                       std::set<std::string>{"com.example.mail"});
         }},
        {"block again", [](StoredPreferences& p) { p.blockedAppIdentifiers = {"com.example.mail"}; },
         [](AppModel& m, AppModelTestEnvironment&) { m.setAppBlocked(true, "com.example.mail"); },
         Calls{"stop", "discard", "start"}, {}},
        {"unblock one that is not blocked", [](StoredPreferences& p) { p.blockedAppIdentifiers = {"b", "a"}; },
         [](AppModel& m, AppModelTestEnvironment&) { m.setAppBlocked(false, "c"); }, Calls{"stop", "start"},
         [](const StoredPreferences& p, const testing::ScriptedForwardingEngine&) {
             // The list began as "b", "a" and "c" was not in it. Unblocking writes the list again
             // even so, and the result is sorted.
             EXPECT_EQ(p.blockedAppIdentifiers, (Calls{"a", "b"})) << "saved sorted";
             // Unblocking discards nothing, so this flag was never set, unlike after a block.
             EXPECT_EQ(p.discardQueuedContentOnNextStart, std::nullopt);
         }},
        {"block an empty identifier", {}, [](AppModel& m, AppModelTestEnvironment&) { m.setAppBlocked(true, "  "); },
         Calls{}, {}},
        {"folder after onboarding", {},
         [](AppModel& m, AppModelTestEnvironment& e) {
             // The scripted chooser hands out its answer during the call, so it has to be set
             // first.
             e.folderChooser->answer = e.locations.expectedNotificationFolderURL;
             m.authorizeNotificationFolder();
         },
         Calls{"stop", "discard", "start"}, {}},
        {"folder during onboarding", [](StoredPreferences& p) { p.onboardingComplete = false; },
         [](AppModel& m, AppModelTestEnvironment& e) {
             e.folderChooser->answer = e.locations.expectedNotificationFolderURL;
             m.authorizeNotificationFolder();
         },
         Calls{},
         [](const StoredPreferences& p, const testing::ScriptedForwardingEngine&) {
             // The grant is saved at once, but the engine is not touched until onboarding is
             // complete.
             EXPECT_TRUE(p.notificationFolderBookmark.has_value());
             EXPECT_EQ(p.discardQueuedContentOnNextStart, std::nullopt);
         }},
        {"complete onboarding",
         [](StoredPreferences& p) {
             p.onboardingComplete = false;
             p.isPaused = true;
         },
         [run](AppModel& m, AppModelTestEnvironment& e) {
             run(e, [&m]() -> boost::asio::awaitable<void> { co_await m.completeOnboarding(); });
         },
         Calls{"stop", "start"},
         [](const StoredPreferences& p, const testing::ScriptedForwardingEngine& e) {
             EXPECT_TRUE(p.onboardingComplete);
             // Completing onboarding also lifts the pause; otherwise the refresh would end at the
             // pause gate and there would be no "start".
             EXPECT_FALSE(p.isPaused);
             // Unlike resuming, the first start does not skip the notifications that already
             // exist.
             EXPECT_FALSE(e.starts.back().skipExistingRecords);
         }},
        {"clear the queue", {},
         [run](AppModel& m, AppModelTestEnvironment& e) {
             run(e, [&m]() -> boost::asio::awaitable<void> { co_await m.clearQueuedContent(); });
             // Checked here because check receives the preferences and the engine but not the
             // model.
             EXPECT_EQ(m.notice(), "Queued notification content was cleared.");
         },
         Calls{"stop", "discard", "start"}, {}},
        {"launch at login", {}, [](AppModel& m, AppModelTestEnvironment&) { m.setLaunchAtLogin(true); }, Calls{}, {}},
        {"copy the link", {}, [](AppModel& m, AppModelTestEnvironment&) { m.copyTopicLink(); }, Calls{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment for each row keeps the call lists apart; calls holds only what this
        // row caused.
        AppModelTestEnvironment local;
        StoredPreferences preferences = StoredPreferences::initial;
        preferences.onboardingComplete = true;
        preferences.successfulPhoneTest = true;
        preferences.isPaused = false;
        preferences.notificationFolderBookmark =
            ScopedFolderBookmarkPermission{local.locations.expectedNotificationFolderURL}.makeBookmark(
                local.locations.expectedNotificationFolderURL);
        if (c.arrange) {
            c.arrange(preferences);
        }
        PreferencesStore(local.defaults, preferencesKey).save(preferences);
        KeychainStore(local.keychain, "app.quillmark.tests").saveString("qm-topic", "ntfy-topic");
        const auto flowModel = local.makeModel();
        c.act(*flowModel, local);
        // Runs the refresh that a plain setter has only queued. Without it the call list would
        // still be empty for rows such as "pause".
        local.settle();
        EXPECT_EQ(local.scriptedEngine->calls, c.calls);
        const StoredPreferences after = PreferencesStore(local.defaults, preferencesKey).load();
        EXPECT_EQ(after, flowModel->preferences()) << "every change is saved";
        // Rows without engine calls must leave the preferences as they were. The folder row is the
        // exception, since it saves the bookmark without a refresh. The name is turned into a
        // std::string because comparing two char pointers would compare addresses.
        if (c.calls.empty() && std::string(c.name) != "folder during onboarding") {
            EXPECT_EQ(after, preferences) << "nothing changed";
        }
        if (c.check) {
            c.check(after, *local.scriptedEngine);
        }
    }
}

// The generation has to rise inside setPaused() itself and not in the refresh that follows later.
// In between, the old engine is still running, and its snapshots must no longer reach the model.
TEST_F(AppModelEverydayFlows, pausingRaisesTheGenerationAtOnceAndKeepsAnEarlierMessage) {
    makeModel();
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->refreshEngine(false); });
    EngineSnapshot problem = EngineSnapshot::initial();
    problem.state = State::forwarding;
    problem.diagnosticMessage = "The ntfy server answered 503.";
    engine().sendSnapshot(problem);
    const auto generation = model->engineRefreshGeneration();
    model->setPaused(true);
    EXPECT_EQ(model->engineRefreshGeneration(), generation + 1);
    EngineSnapshot late = problem;
    // Differs from the snapshot before only in this count, so a pendingCount of 5 in the model
    // would show that the late one was accepted.
    late.pendingCount = 5;
    engine().sendSnapshot(late);  // the running engine's snapshot, before the refresh task ran
    EXPECT_EQ(model->snapshot().pendingCount, 0);
    settle();
    EXPECT_EQ(model->snapshot().state, State::paused);
    // The pause gate brings no message of its own, and the earlier one is kept, so the user can
    // still see what was wrong before pausing.
    EXPECT_EQ(model->snapshot().diagnosticMessage, "The ntfy server answered 503.");
    EXPECT_EQ(model->statusTitle(), "Paused");
}

TEST_F(AppModelEverydayFlows, theFolderChooser) {
    // Onboarding is left incomplete so that a successful choice saves the grant without starting
    // the engine, and the grant is removed so that each failed choice can be seen to add none.
    makeModel([](StoredPreferences& p) {
        p.onboardingComplete = false;
        p.notificationFolderBookmark.reset();
    });
    const auto& expected = environment.locations.expectedNotificationFolderURL;
    // No answer has been set yet, which the scripted chooser treats as a cancelled dialog.
    model->authorizeNotificationFolder();
    ASSERT_EQ(environment.folderChooser->requests.size(), 1u);
    const FolderChooserRequest& request = environment.folderChooser->requests.front();
    EXPECT_EQ(request.title, "Allow Read-Only Notification Access");
    EXPECT_EQ(request.message, "Select exactly the db2 folder shown here. Quillmark receives read-only access to "
                               "this folder only—not Full Disk Access.");
    EXPECT_EQ(request.prompt, "Allow Read-Only Access");
    // The dialog opens one level above the wanted folder, so that the folder itself is there to be
    // selected.
    EXPECT_EQ(request.startingFolder, expected.parent_path());
    EXPECT_EQ(environment.activator->activations, 1);
    EXPECT_EQ(model->notice(),
              "Folder selection was cancelled. Forwarding remains stopped until access is authorized.");
    EXPECT_FALSE(model->hasNotificationFolderBookmark());

    // The parent is refused although it contains the wanted folder: the choice has to match
    // exactly, and the notice names the path to pick.
    environment.folderChooser->answer = expected.parent_path();
    model->authorizeNotificationFolder();
    EXPECT_EQ(model->notice(), "Select exactly this folder: " + expected.string());
    EXPECT_FALSE(model->hasNotificationFolderBookmark());

    environment.folderChooser->answer = expected;
    // The choice is right this time, but the folder no longer exists, so no bookmark can be made.
    // std::filesystem::remove deletes a directory only if it is empty.
    std::filesystem::remove(expected);
    model->authorizeNotificationFolder();
    EXPECT_EQ(model->notice(), "macOS could not save read-only access. Please try again.");
    // Puts the folder back. The chooser still holds the same answer, so the next attempt differs
    // only in the folder being there.
    std::filesystem::create_directories(expected);

    model->authorizeNotificationFolder();
    EXPECT_EQ(model->notice(), "Read-only Notification Center access is ready.");
    ASSERT_TRUE(model->hasNotificationFolderBookmark());
    EXPECT_EQ(*model->preferences().notificationFolderBookmark, bookmark());
    EXPECT_EQ(stored().notificationFolderBookmark, model->preferences().notificationFolderBookmark);
    // Has to come before the check: a refresh queued by mistake would not show in the call list
    // until it had run.
    settle();
    EXPECT_TRUE(engine().calls.empty());

    // A later wrong choice keeps the grant made earlier.
    environment.folderChooser->answer.reset();
    model->authorizeNotificationFolder();
    EXPECT_TRUE(model->hasNotificationFolderBookmark());
}

TEST_F(AppModelEverydayFlows, completingOnboardingNeedsTheFolderAndAConfirmedTest) {
    // makeModel() leaves the folder grant in place, so the unconfirmed phone test alone is enough
    // to refuse. The notice names both conditions whichever one is missing.
    makeModel([](StoredPreferences& p) {
        p.onboardingComplete = false;
        p.successfulPhoneTest = false;
    });
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->completeOnboarding(); });
    EXPECT_EQ(model->notice(), "Complete folder access and confirm the phone test first.");
    EXPECT_FALSE(model->preferences().onboardingComplete);
    EXPECT_TRUE(engine().calls.empty());
}

// The model compares the wish with the login item's current status and calls the service only if
// they differ. The status can change outside the app, so it is read from the item and not
// remembered.
TEST_F(AppModelEverydayFlows, launchAtLoginCallsTheServiceOnlyForAChange) {
    makeModel();
    int notifications = 0;
    const auto subscription = model->subscribe([&] { ++notifications; });
    auto& item = *environment.loginItem;
    model->setLaunchAtLogin(true);
    EXPECT_EQ(item.registerCalls, 1);
    EXPECT_TRUE(model->launchAtLogin());
    model->setLaunchAtLogin(true);
    EXPECT_EQ(item.registerCalls, 1);
    // One notification for each of the two calls, although only the first one registered anything.
    EXPECT_EQ(notifications, 2) << "views re-read the status even when nothing was called";
    model->setLaunchAtLogin(false);
    EXPECT_EQ(item.unregisterCalls, 1);
    model->setLaunchAtLogin(false);
    EXPECT_EQ(item.unregisterCalls, 1);
    // Set by hand, as if the entry had been switched off in the system settings. It still exists
    // then but does not count as on, so turning it on registers again.
    item.currentStatus = LoginItemStatus::disabled;
    model->setLaunchAtLogin(true);
    EXPECT_EQ(item.registerCalls, 2) << "a switched-off entry is registered again";

    // The status is reset so that turning it on is a change; with an enabled entry the failing
    // service would not be called at all.
    item.currentStatus = LoginItemStatus::notRegistered;
    item.failChanges = true;
    model->setLaunchAtLogin(true);
    EXPECT_EQ(model->notice(),
              "macOS could not update Launch at Login. Check System Settings › General › Login Items.");
    EXPECT_FALSE(model->launchAtLogin());
    EXPECT_EQ(stored(), model->preferences()) << "the setting is not kept in the preferences";
}

TEST_F(AppModelEverydayFlows, theCopiedLinkClearsAfterTwoMinutesOnlyIfItIsStillOurs) {
    // The base path ends in a slash, and the link checked below has only one slash before the
    // topic.
    makeModel([](StoredPreferences& p) { p.endpoint = "https://ntfy.example.com/base/"; });
    auto& clipboard = *environment.clipboard;
    model->copyTopicLink();
    EXPECT_EQ(clipboard.string(), "https://ntfy.example.com/base/qm-topic");
    EXPECT_EQ(model->notice(),
              "Private topic link copied. Anyone with it can subscribe, read forwarded notifications, and publish "
              "until you rotate the topic. It will clear from the clipboard in two minutes.");
    // Lets the clearing task reach its wait before the clock moves, so that its two minutes count
    // from the copy.
    settle();
    // At 119 seconds the link is still there; the one further second below completes the 120.
    environment.clock->advance(std::chrono::seconds(119));
    settle();
    EXPECT_EQ(clipboard.string(), "https://ntfy.example.com/base/qm-topic");
    environment.clock->advance(std::chrono::seconds(1));
    // The advance only wakes the task. The clipboard is cleared when the task runs again, so the
    // context has to be driven until then.
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return !clipboard.string().has_value(); }));

    // Something else copied meanwhile stays.
    model->copyTopicLink();
    settle();
    clipboard.copyFromAnotherApplication("my own text");
    environment.clock->advance(std::chrono::seconds(120));
    settle();
    EXPECT_EQ(clipboard.string(), "my own text");

    // The same text copied again by someone else moved the counter: it stays too.
    model->copyTopicLink();
    settle();
    // Comparing the text alone would clear this copy too. The task has to compare the change
    // counter as well, which every copy moves on.
    clipboard.copyFromAnotherApplication("https://ntfy.example.com/base/qm-topic");
    environment.clock->advance(std::chrono::seconds(120));
    settle();
    EXPECT_EQ(clipboard.string(), "https://ntfy.example.com/base/qm-topic");

    // Two copies: the first task leaves the second copy; the second clears it.
    model->copyTopicLink();
    settle();
    // With the first copy at second 0 and the second at 60, the first task wakes at 120, finds a
    // moved counter and leaves the link. The second wakes at 180 and clears it.
    environment.clock->advance(std::chrono::seconds(60));
    model->copyTopicLink();
    settle();
    environment.clock->advance(std::chrono::seconds(60));
    settle();
    EXPECT_TRUE(clipboard.string().has_value());
    environment.clock->advance(std::chrono::seconds(60));
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return !clipboard.string().has_value(); }));
}

TEST_F(AppModelEverydayFlows, noLinkIsCopiedWithoutAnHttpsEndpointOrATopic) {
    makeModel([](StoredPreferences& p) { p.endpoint = "http://ntfy.example.com"; });
    model->copyTopicLink();
    // Not a single write reached the clipboard, and the notice stays empty because it would
    // announce a link that was not copied.
    EXPECT_EQ(environment.clipboard->changeCount(), 0);
    EXPECT_EQ(model->notice(), std::nullopt);
}

// The refresh sets its own notice when the discard fails, and clearQueuedContent() must not cover
// it with the message that the queue was cleared.
TEST_F(AppModelEverydayFlows, clearingTheQueueWithAFailingDeletionLeavesTheErrorNotice) {
    makeModel();
    engine().failDiscard = true;
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->clearQueuedContent(); });
    EXPECT_EQ(model->notice(), "The privacy-sensitive queue could not be cleared, so forwarding stayed stopped.");
    EXPECT_EQ(model->snapshot().state, State::error);
    // The discard is still owed, so the next refresh tries it again before it starts the engine.
    EXPECT_EQ(stored().discardQueuedContentOnNextStart, true);
}

} // namespace
} // namespace quillmark
