// Saving the connection, rotating the topic, the phone test against the local HTTPS server and
// its confirmation.
#include "delivery/KeychainStore.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "model/PreferencesStore.hpp"
#include "support/AppModelTestEnvironment.hpp"
#include "support/HeldKeychainBackend.hpp"
#include "support/HttpsTestServer.hpp"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

namespace quillmark {
namespace {

using testing::AppModelTestEnvironment;

// The longest topic that is accepted. One more character makes the 65-byte topic of the refused
// inputs.
const std::string topic64(64, 'a');
// Has the shape of a rotated topic, "qm-" and 60 hexadecimal digits, and is what the keyring holds
// before each test.
const std::string existingTopic = "qm-0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab";

// The keyring in memory, except that one chosen call waits until released, as a call waiting on a
// prompt does; the model's other flows go on meanwhile.
class HeldKeychain final : public KeychainBackend {
public:
    using Operation = InMemoryKeychainBackend::Operation;

    // The wrapped store is shared with the tests, which can inspect or change its items directly
    // without running into the hold.
    explicit HeldKeychain(std::shared_ptr<KeychainBackend> items) : m_items(std::move(items)) {}

    // Arms a single hold for the next call with this operation and account. Taking back the
    // release matters: a release left over from an earlier hold would let the call through at
    // once.
    void holdNext(Operation operation, std::string account) {
        std::lock_guard lock(m_mutex);
        m_held = std::pair(operation, std::move(account));
        m_released = false;
    }
    // Polled from the test's thread while the keyring worker waits, so it reads the flag under the
    // lock.
    bool isHolding() const {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }
    // Lets the waiting call go on. If the armed call has not arrived yet, it will find the release
    // already given and pass without waiting, so releasing early or twice does no harm.
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

    // The wait comes before the item is touched. During a hold the store therefore still has the
    // old value, as it would behind an unanswered prompt.
    KeychainStatus update(const KeychainItemQuery& query, std::span<const std::uint8_t> data) override {
        wait(Operation::update, query);
        return m_items->update(query, data);
    }
    KeychainStatus add(const KeychainItemQuery& query, std::span<const std::uint8_t> data) override {
        wait(Operation::add, query);
        return m_items->add(query, data);
    }
    KeychainReadResult copyData(const KeychainItemQuery& query) override {
        wait(Operation::copyData, query);
        return m_items->copyData(query);
    }
    KeychainStatus remove(const KeychainItemQuery& query) override {
        wait(Operation::remove, query);
        return m_items->remove(query);
    }

private:
    // Runs on the thread that makes the keyring call and blocks only the armed combination of
    // operation and account. Any other call returns at once, so unrelated items stay usable during
    // the hold.
    void wait(Operation operation, const KeychainItemQuery& query) {
        std::unique_lock lock(m_mutex);
        if (!m_held || m_held->first != operation || m_held->second != query.account) {
            return;
        }
        // Disarmed before the wait, so one holdNext() stops one call, and a repeated call on the
        // same item passes.
        m_held.reset();
        m_holding = true;
        // The condition variable gives up the mutex while it waits; otherwise isHolding() and
        // release() would block too and the hold could not end. The predicate covers spurious
        // wake-ups and a release that came first.
        m_changed.wait(lock, [this] { return m_released; });
        m_holding = false;
    }

    std::shared_ptr<KeychainBackend> m_items;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::pair<Operation, std::string>> m_held;
    bool m_holding = false;
    bool m_released = true;
};

// The members depend on their order: the server is built from the authority, and the keychain and
// the model use the environment. Being declared last, the model is destroyed first.
class AppModelConnection : public ::testing::Test {
protected:
    testing::TestCertificateAuthority authority;
    testing::HttpsTestServer server{authority};
    AppModelTestEnvironment environment;
    KeychainStore keychain{environment.keychain, "app.quillmark.tests"};
    std::shared_ptr<AppModel> model;

    // The authority must be trusted before a model is made, because the model's connections to the
    // test server are verified against it. The keyring starts with exactly one item, the topic,
    // which the item counts in the tests rely on.
    void SetUp() override {
        environment.sessionConfiguration.trustedCertificatesPEM = authority.certificatePEM();
        server.setDefaultResponse(testing::TestResponse::json(200, R"({"id":"ok"})"));
        keychain.saveString(existingTopic, "ntfy-topic");
    }

    // Forwarding to the test server, set up and confirmed.
    void makeReadyModel(const std::function<void(StoredPreferences&)>& adjust = {}) {
        StoredPreferences preferences = StoredPreferences::initial;
        preferences.onboardingComplete = true;
        preferences.successfulPhoneTest = true;
        preferences.isPaused = false;
        preferences.endpoint = endpoint();
        // The bookmark grants the folder at the place where it is expected, so folder access does
        // not stop the engine from starting.
        preferences.notificationFolderBookmark =
            ScopedFolderBookmarkPermission{environment.locations.expectedNotificationFolderURL}.makeBookmark(
                environment.locations.expectedNotificationFolderURL);
        // Applied last, so a test can override any of the values above.
        if (adjust) {
            adjust(preferences);
        }
        // The model takes its preferences from the store when it is made, so they have to be saved
        // first. Changing them in the store later has no effect on an existing model.
        PreferencesStore(environment.defaults, preferencesKey).save(preferences);
        model = environment.makeModel();
    }

    // Built on demand, since the server's port is known only when it runs.
    std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(server.port()); }

    // Runs the coroutine to its end before returning. Tests that need something to happen during a
    // save or a test send use spawnTask instead.
    bool save(std::string e, std::string t, AuthenticationMode m, std::string u, std::string c) {
        return environment.run([&]() -> boost::asio::awaitable<bool> {
            co_return co_await model->saveConnection(e, t, m, u, c);
        });
    }
    std::string storedCredential(AuthenticationMode mode) {
        return environment.run([&]() -> boost::asio::awaitable<std::string> {
            co_return co_await model->storedCredential(mode);
        });
    }
    bool sendTest() {
        return environment.run([&]() -> boost::asio::awaitable<bool> { co_return co_await model->sendTest(); });
    }
    bool confirm() {
        return environment.run([&]() -> boost::asio::awaitable<bool> { co_return co_await model->confirmPhoneTest(); });
    }
    // Reads through a new store object, so comparing the result with the model's preferences shows
    // what was really persisted.
    StoredPreferences stored() { return PreferencesStore(environment.defaults, preferencesKey).load(); }
    testing::ScriptedForwardingEngine& engine() { return *environment.scriptedEngine; }
};

TEST_F(AppModelConnection, eachRefusedInputGetsItsNoticeInTheStatedOrderAndNothingIsStored) {
    const std::string address = "Enter a complete HTTPS ntfy server address without credentials in the URL.";
    const std::string topic =
        "Use a 1–64 character ntfy topic containing only letters, numbers, hyphens, or underscores.";
    const std::string credential = "Enter the ntfy credential before saving.";
    const std::string username = "Enter the ntfy username before saving.";
    using M = AuthenticationMode;
    // The checks run in the order address, topic, credential, user name, and the first failure
    // decides the notice. The first row breaks all four rules and must name the address; the row
    // with neither token nor user name must name the credential.
    const struct {
        const char* name;
        std::string e, t;
        M m;
        std::string u, c;
        std::string notice;
    } cases[] = {
        {"plain HTTP, bad topic too", "http://ntfy.sh", "bad topic", M::basic, "", "", address},
        {"no scheme", "ntfy.sh", "t", M::none, "", "", address},
        {"user in the address", "https://ann@ntfy.sh", "t", M::none, "", "", address},
        {"password in the address", "https://ann:pw@ntfy.sh", "t", M::none, "", "", address},
        {"query", "https://ntfy.sh/?t=1", "t", M::none, "", "", address},
        {"fragment", "https://ntfy.sh/#t", "t", M::none, "", "", address},
        {"no host", "https:///t", "t", M::none, "", "", address},
        {"65-byte topic", "https://ntfy.sh", topic64 + "a", M::none, "", "", topic},
        {"dot in the topic", "https://ntfy.sh", "a.b", M::none, "", "", topic},
        {"empty topic", "https://ntfy.sh", "  ", M::none, "", "", topic},
        {"non-ASCII topic", "https://ntfy.sh", "caf\xc3\xa9", M::none, "", "", topic},
        {"empty token, no user name either", "https://ntfy.sh", "t", M::basic, "", "", credential},
        {"1025-byte token", "https://ntfy.sh", "t", M::bearer, "", std::string(1025, 'x'), credential},
        {"tab in a token", "https://ntfy.sh", "t", M::bearer, "", "tk\tx", credential},
        {"format character in a password", "https://ntfy.sh", "t", M::basic, "ann", "pw\xe2\x80\x8b", credential},
        {"user name of spaces", "https://ntfy.sh", "t", M::basic, "   ", "pw", username},
        {"257-byte user name", "https://ntfy.sh", "t", M::basic, std::string(257, 'u'), "pw", username},
        {"control character in a user name", "https://ntfy.sh", "t", M::basic, "a\x01" "b", "pw", username},
    };
    // A single model serves all rows, so a value that leaked from one refused save would show up
    // in the comparisons of that row.
    makeReadyModel();
    const StoredPreferences before = model->preferences();
    for (const auto& c : cases) {
        EXPECT_FALSE(save(c.e, c.t, c.m, c.u, c.c)) << c.name;
        EXPECT_EQ(model->notice(), c.notice) << c.name;
        EXPECT_EQ(model->preferences(), before) << c.name;
        EXPECT_EQ(model->topic(), existingTopic) << c.name;
    }
    // The keyring is checked apart from the model: it still has the one topic item, and no
    // credential was stored on the way to a refusal.
    EXPECT_EQ(keychain.readString("ntfy-topic"), existingTopic);
    EXPECT_EQ(environment.memoryKeychain->itemCount(), 1u);
    // Input is checked before the engine is touched, so a refused save does not interrupt
    // forwarding.
    EXPECT_TRUE(engine().calls.empty());
}

TEST_F(AppModelConnection, addressAndUserNameAreTrimmedTheCredentialNever) {
    makeReadyModel();
    // Address, topic and user name lose the blanks and line breaks around them. The password keeps
    // its spaces, because they may belong to the secret and dropping them would break the login.
    ASSERT_TRUE(save(" \t" + endpoint() + " \n", "\n" + topic64 + " ", AuthenticationMode::basic, "  ann \n",
                     " pass word "));
    EXPECT_EQ(model->preferences().endpoint, endpoint());
    EXPECT_EQ(model->topic(), topic64);
    EXPECT_EQ(keychain.readString("ntfy-topic"), topic64);
    EXPECT_EQ(model->preferences().authenticationUsername, "ann");
    EXPECT_EQ(keychain.readString("ntfy-basic-password"), " pass word ");
    EXPECT_EQ(storedCredential(AuthenticationMode::basic), " pass word ");
    // Asking for another mode's credential gives an empty string. It does not fall back to the
    // password that is stored.
    EXPECT_EQ(storedCredential(AuthenticationMode::none), "");
    EXPECT_EQ(storedCredential(AuthenticationMode::bearer), "");
    EXPECT_EQ(stored(), model->preferences());

    // A capital scheme passes the save and the transport, but gives no link.
    ASSERT_TRUE(save("HTTPS://ntfy.example.com", topic64, AuthenticationMode::bearer, "", std::string(1024, 't')));
    EXPECT_EQ(environment.run([&]() -> boost::asio::awaitable<NtfyTransportConfiguration> {
        co_return co_await model->makeTransportConfiguration();
    }).serverURL.buffer(), "HTTPS://ntfy.example.com");
    // The server address is kept as typed, capital scheme included, and the link is left out for
    // it although publishing works.
    EXPECT_EQ(model->topicSubscriptionURL(), std::nullopt);
    EXPECT_EQ(keychain.readString("ntfy-bearer-token"), std::string(1024, 't'));
    EXPECT_EQ(keychain.readString("ntfy-basic-password"), std::nullopt) << "only the saved mode's secret stays";
}

TEST_F(AppModelConnection, theStoredCredentialIsEachModesOwnSecretAndEmptyWhenItCannotBeRead) {
    using M = AuthenticationMode;
    using Operation = InMemoryKeychainBackend::Operation;
    // Each row arranges one state of the keyring and asks for one mode's secret. Anything that
    // prevents reading it ends in an empty string, so a caller cannot tell a missing secret from a
    // locked keyring.
    const struct {
        const char* name;
        M mode;
        std::function<void()> arrange;
        std::string expected;
    } cases[] = {
        {"the token", M::bearer, [] {}, "token 1"},
        {"the password", M::basic, [] {}, " pass word "},
        {"mode none, secrets stored", M::none, [] {}, ""},
        {"no token stored", M::bearer, [&] { keychain.remove("ntfy-bearer-token"); }, ""},
        {"a password that is not UTF-8", M::basic,
         [&] { keychain.saveData(std::vector<std::uint8_t>{0x70, 0xff, 0x77}, "ntfy-basic-password"); }, ""},
        {"the keyring stays locked", M::bearer,
         [&] { environment.memoryKeychain->setFailure(Operation::copyData, keychainStatus::locked); }, ""},
        {"the prompt timed out", M::basic,
         [&] {
             environment.memoryKeychain->setFailure(Operation::copyData, keychainStatus::interactionTimedOut,
                                                    "ntfy-basic-password");
         },
         ""},
    };
    makeReadyModel();
    for (const auto& c : cases) {
        // Both secrets are written afresh in each round because a row may have removed or replaced
        // one, and the failures set by the row before are cleared ahead of the next arrangement.
        keychain.saveString("token 1", "ntfy-bearer-token");
        keychain.saveString(" pass word ", "ntfy-basic-password");
        environment.memoryKeychain->clearFailures();
        c.arrange();
        const std::optional<std::string> noticeBefore = model->notice();
        EXPECT_EQ(storedCredential(c.mode), c.expected) << c.name;
        EXPECT_EQ(model->notice(), noticeBefore) << c.name << ": a failed read reports nothing";
    }
}

TEST_F(AppModelConnection, theStoredCredentialWaitsOnTheKeyringWorkerAndTheShutdownEndsTheWait) {
    keychain.saveString("token 1", "ntfy-bearer-token");
    const auto held = std::make_shared<testing::HeldKeychainBackend>(environment.memoryKeychain);
    // Replaced before the model is made, so that the model's reads go through the backend that can
    // be held.
    environment.keychain = held;
    makeReadyModel([](StoredPreferences& preferences) { preferences.authenticationMode = AuthenticationMode::bearer; });
    environment.settle();

    // Answered: read on the worker, not on the main executor's thread.
    EXPECT_EQ(storedCredential(AuthenticationMode::bearer), "token 1");
    // A blocking keyring call on the main executor's thread would freeze everything else there for
    // as long as a prompt stays open.
    EXPECT_NE(held->lastReadThread(), std::this_thread::get_id());

    held->hold("ntfy-bearer-token");
    auto read = spawnTask(environment.context.get_executor(), [model = model]() -> boost::asio::awaitable<std::string> {
        co_return co_await model->storedCredential(AuthenticationMode::bearer);
    });
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return held->waitingReads() == 1; }));
    bool served = false;
    // A handler posted now can only run if the executor is free, which is what the held read must
    // not prevent.
    boost::asio::post(environment.context, [&] { served = true; });
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return served; }));
    EXPECT_FALSE(read.isFinished()) << "the main executor runs while the read waits";

    // The shutdown has to finish although the backend has not answered. Waiting for the read would
    // let an unanswered prompt block quitting.
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->shutdown(); });
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return read.isFinished(); }));
    // The token exists, but the abandoned read gives the same empty string as any other read that
    // fails.
    EXPECT_EQ(environment.run([&]() -> boost::asio::awaitable<std::string> { co_return co_await read.value(); }), "");
    EXPECT_EQ(held->waitingReads(), 0);
}

TEST_F(AppModelConnection, savingUnchangedValuesKeepsForwardingAndDiscardsNothing) {
    makeReadyModel();
    // The endpoint, topic, mode and user name equal the stored ones, and a credential given in
    // mode none plays no part in the comparison.
    ASSERT_TRUE(save(endpoint(), existingTopic, AuthenticationMode::none, "", "ignored in mode none"));
    EXPECT_EQ(model->notice(), "Connection saved.");
    EXPECT_TRUE(model->preferences().successfulPhoneTest);
    EXPECT_FALSE(model->preferences().isPaused);
    // No value at all means the flag was never set, which differs from the false left behind after
    // a discard has been carried out.
    EXPECT_EQ(model->preferences().discardQueuedContentOnNextStart, std::nullopt);
    // Even an unchanged save restarts the engine, but without "discard" the rows already queued
    // are kept.
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"stop", "start"}));
}

TEST_F(AppModelConnection, aChangedUserNameInModeNoneCountsAsAChange) {
    makeReadyModel();
    // Brings the engine up first, which gives the leading "stop" and "start" in the list of calls
    // checked at the end.
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->refreshEngine(false); });
    ASSERT_TRUE(sendTest());
    ASSERT_TRUE(model->testSendAwaitingConfirmation());
    // Only the user name differs. It has no effect on requests in mode none, yet it is part of the
    // connection, so the save asks for a new test.
    ASSERT_TRUE(save(endpoint(), existingTopic, AuthenticationMode::none, "ann", ""));
    EXPECT_EQ(model->notice(), "Connection saved. Send a successful test before resuming forwarding.");
    EXPECT_EQ(model->preferences().authenticationUsername, "ann");
    EXPECT_FALSE(model->preferences().successfulPhoneTest);
    EXPECT_TRUE(model->preferences().isPaused);
    // The accepted test belonged to the connection before the save, so it may no longer confirm
    // the new one.
    EXPECT_FALSE(model->testSendAwaitingConfirmation());
    EXPECT_EQ(stored(), model->preferences());
    // The first pair comes from the refresh, the second from the save: the engine is stopped
    // before the queue is discarded, and it is not started again until a test is confirmed.
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"stop", "start", "stop", "discard"}));
    EXPECT_EQ(model->snapshot().state, EngineSnapshot::State::stopped);
    EXPECT_EQ(model->snapshot().diagnosticMessage, "Confirm the phone test before forwarding.");
}

TEST_F(AppModelConnection, switchingFromATokenToNoneDeletesTheToken) {
    makeReadyModel();
    ASSERT_TRUE(save(endpoint(), existingTopic, AuthenticationMode::bearer, "", "tk_1"));
    ASSERT_EQ(keychain.readString("ntfy-bearer-token"), "tk_1");
    EXPECT_EQ(model->notice(), "Connection saved. Send a successful test before resuming forwarding.");
    // The mode alone does not tell whether anything changed; the new token has to be compared with
    // the one in the keyring.
    ASSERT_TRUE(save(endpoint(), existingTopic, AuthenticationMode::bearer, "", "tk_1"));
    EXPECT_EQ(model->notice(), "Connection saved.") << "the same token again";
    ASSERT_TRUE(save(endpoint(), existingTopic, AuthenticationMode::none, "", ""));
    EXPECT_EQ(keychain.readString("ntfy-bearer-token"), std::nullopt);
    // The topic is the one item left.
    EXPECT_EQ(environment.memoryKeychain->itemCount(), 1u);
}

TEST_F(AppModelConnection, aKeychainFailureLeavesTheModelAndKeepsTheStoredTopicOurs) {
    makeReadyModel();
    ASSERT_TRUE(save(endpoint(), existingTopic, AuthenticationMode::bearer, "", "tk_1"));
    const StoredPreferences before = model->preferences();

    // Only reading the stored token fails here. The save needs the earlier value, to compare it
    // and to be able to put it back, so it gives up and does not overwrite the token blindly.
    environment.memoryKeychain->setFailure(InMemoryKeychainBackend::Operation::copyData, keychainStatus::locked,
                                           "ntfy-bearer-token");
    EXPECT_FALSE(save(endpoint(), existingTopic, AuthenticationMode::bearer, "", "tk_2"));
    EXPECT_EQ(model->notice(), "The connection secret could not be saved in Keychain.");
    environment.memoryKeychain->clearFailures();

    // The new topic is written before the token's deletion fails; the stored topic goes back to
    // the one the model and the phone use.
    environment.memoryKeychain->setFailure(InMemoryKeychainBackend::Operation::remove, keychainStatus::locked,
                                           "ntfy-bearer-token");
    EXPECT_FALSE(save(endpoint(), "other-topic", AuthenticationMode::none, "", ""));
    EXPECT_EQ(model->notice(), "The connection secret could not be saved in Keychain.");
    // The model, the preferences and the keyring must agree again: a stored "other-topic" would
    // come into force at the next launch while the phone still listens to the old one.
    EXPECT_EQ(model->topic(), existingTopic);
    EXPECT_EQ(model->preferences(), before);
    EXPECT_EQ(keychain.readString("ntfy-topic"), existingTopic);
    environment.memoryKeychain->clearFailures();
    // A new model reads the topic from the keyring, so this shows what a restart would use.
    EXPECT_EQ(environment.makeModel()->topic(), existingTopic) << "the next launch";
}

TEST_F(AppModelConnection, aSaveThatFailsPartWayPutsEveryItemBack) {
    using Operation = InMemoryKeychainBackend::Operation;
    // Forwarding through the test server with token tA, confirmed; the user saves another server.
    const struct {
        const char* name;
        std::string topic;
        Operation operation;
        const char* account;
    } cases[] = {
        {"the other secret's deletion fails after the token was stored", existingTopic, Operation::remove,
         "ntfy-basic-password"},
        {"the token fails after the new topic was stored", "other-topic", Operation::update, "ntfy-bearer-token"},
    };
    // The first row stores tB and then fails on the password's deletion, so the token must go back
    // to tA. The second stores "other-topic" and then fails on the token, so the topic must go
    // back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The items are set again in each round, so the second row does not depend on the first
        // having been undone.
        keychain.saveString(existingTopic, "ntfy-topic");
        keychain.saveString("tA", "ntfy-bearer-token");
        makeReadyModel([](StoredPreferences& preferences) { preferences.authenticationMode = AuthenticationMode::bearer; });
        const StoredPreferences before = model->preferences();
        environment.memoryKeychain->setFailure(c.operation, keychainStatus::locked, c.account);

        EXPECT_FALSE(save("https://b.example.com", c.topic, AuthenticationMode::bearer, "", "tB"));
        EXPECT_EQ(model->notice(), "The connection secret could not be saved in Keychain.");
        environment.memoryKeychain->clearFailures();
        EXPECT_EQ(keychain.readString("ntfy-bearer-token"), "tA") << "server A's token is not replaced by B's";
        EXPECT_EQ(keychain.readString("ntfy-topic"), existingTopic);
        EXPECT_EQ(model->preferences(), before);
        EXPECT_EQ(model->topic(), existingTopic);
        // The keyring is written before the engine is stopped. A save that fails there leaves the
        // running engine alone.
        EXPECT_TRUE(engine().calls.empty());
        // The effective configuration is checked too, because it combines the preferences with the
        // token read from the keyring: the old endpoint must still come with tA.
        EXPECT_EQ(environment.run([&]() -> boost::asio::awaitable<NtfyTransportConfiguration> {
        co_return co_await model->makeTransportConfiguration();
    }).authentication, NtfyAuthentication::bearer("tA"));
    }
}

TEST_F(AppModelConnection, aSaveWhoseItemsCannotBePutBackPausesUntilANewTest) {
    using Operation = InMemoryKeychainBackend::Operation;
    makeReadyModel();
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->refreshEngine(false); });
    ASSERT_TRUE(sendTest());
    // Drops the calls of the refresh, so the later list holds only what the failed save did.
    engine().calls.clear();
    // The token is added, the password's deletion fails, and so does taking the token away again.
    environment.memoryKeychain->setFailure(Operation::remove, keychainStatus::locked, "ntfy-basic-password");
    // No token existed before the save, so undoing it means removing the new one, and this second
    // failure blocks exactly that.
    environment.memoryKeychain->setFailure(Operation::remove, keychainStatus::locked, "ntfy-bearer-token");

    // The keyring is left with tB while the settings still name the earlier server. Forwarding on
    // would send one server's token to another, which is why the model pauses and asks for a new
    // test.
    EXPECT_FALSE(save("https://b.example.com", existingTopic, AuthenticationMode::bearer, "", "tB"));
    EXPECT_EQ(model->notice(), "The connection secret could not be saved in Keychain.");
    EXPECT_EQ(model->preferences().endpoint, endpoint()) << "the settings keep the earlier server";
    EXPECT_FALSE(model->preferences().successfulPhoneTest);
    EXPECT_TRUE(model->preferences().isPaused);
    EXPECT_FALSE(model->testSendAwaitingConfirmation()) << "the earlier test cannot confirm this keyring";
    EXPECT_EQ(stored(), model->preferences());
    // The engine is stopped and the queue discarded as after a changed connection, although the
    // save itself reported failure.
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"stop", "discard"}));
    EXPECT_EQ(model->snapshot().state, EngineSnapshot::State::stopped);
    EXPECT_EQ(model->snapshot().diagnosticMessage, "Confirm the phone test before forwarding.");
    EXPECT_FALSE(confirm());
}

TEST_F(AppModelConnection, aTestOvertakenByAConnectionChangeChangesNothingWhenItEnds) {
    // Three ways to change the connection while a test is on its way. Each also sets a notice of
    // its own, which the ending test must not replace.
    const struct {
        const char* name;
        std::function<boost::asio::awaitable<void>(AppModel&)> change;
        std::string notice;
    } cases[] = {
        {"a changed save",
         [](AppModel& target) -> boost::asio::awaitable<void> {
             co_await target.saveConnection(target.preferences().endpoint, "a-new-topic", AuthenticationMode::none,
                                            "", "");
         },
         "Connection saved. Send a successful test before resuming forwarding."},
        {"a rotation", [](AppModel& target) -> boost::asio::awaitable<void> { co_await target.rotateTopic(); },
         "Topic rotated. Subscribe your iPhone to the new link, then send a test."},
        {"a reset", [](AppModel& target) -> boost::asio::awaitable<void> { co_await target.resetSetup(); },
         "Setup, ntfy secrets, and queued notifications were removed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each of the changes alters or removes the topic, so it is stored again before the next
        // model is made.
        keychain.saveString(existingTopic, "ntfy-topic");
        makeReadyModel([](StoredPreferences& preferences) { preferences.successfulPhoneTest = false; });
        // The delay of 300 milliseconds keeps the test open long enough for the change to be
        // started in between.
        server.setDefaultResponse(testing::TestResponse::json(200, "{}").withDelay(std::chrono::milliseconds(300)));
        auto test = spawnTask(environment.context.get_executor(),
                              [this]() -> boost::asio::awaitable<bool> { co_return co_await model->sendTest(); });
        // Waits until the test has really begun; otherwise the change could come first and the
        // test would simply use the new connection.
        ASSERT_TRUE(testing::runUntil(environment.context, [&] { return model->isSendingTest(); }));
        environment.run([&]() -> boost::asio::awaitable<void> { co_await c.change(*model); });
        ASSERT_TRUE(testing::runUntil(environment.context, [&] { return test.isFinished(); }));

        // The server answers 200, and still the result is false: the test is judged by whether its
        // connection is still the current one when it ends.
        EXPECT_FALSE(environment.run([&]() -> boost::asio::awaitable<bool> { co_return co_await test.value(); }));
        EXPECT_FALSE(model->isSendingTest());
        EXPECT_FALSE(model->testSendAwaitingConfirmation()) << "the server accepted a test of the old connection";
        EXPECT_EQ(model->notice(), c.notice);
        // Without an accepted test for the present connection there is nothing to confirm, so the
        // flag that allows forwarding stays off.
        EXPECT_FALSE(confirm());
        EXPECT_FALSE(model->preferences().successfulPhoneTest);
    }
}

TEST_F(AppModelConnection, phoneTestOutcomes) {
    makeReadyModel();
    // The Retry-After of 60 seconds holds nothing back here: the next test is the user's own
    // action and goes out at once.
    server.enqueue(testing::TestResponse::json(401, R"({"error":"unauthorized"})").withHeader("Retry-After", "60"));
    EXPECT_FALSE(sendTest());
    EXPECT_EQ(model->notice(), "The ntfy server rejected the test (HTTP 401). Check authentication and try again.");
    EXPECT_FALSE(model->testSendAwaitingConfirmation());
    EXPECT_FALSE(model->isSendingTest());

    ASSERT_TRUE(sendTest());
    EXPECT_EQ(model->notice(), "The ntfy server accepted the test. Confirm that it arrived on your iPhone.");
    EXPECT_TRUE(model->testSendAwaitingConfirmation());
    const auto ids = server.requests();
    ASSERT_EQ(ids.size(), 2u);
    // Each test gets an ID of its own, so a second one is not taken for a repetition of the first.
    EXPECT_NE(ids[0].header("X-Quillmark-Delivery-ID"), ids[1].header("X-Quillmark-Delivery-ID"));

    // A failed test keeps an earlier accepted one awaiting confirmation.
    server.enqueue(testing::TestResponse::noAnswer());
    // The default is changed too, so a further connection attempt within the same test gets no
    // answer either.
    server.setDefaultResponse(testing::TestResponse::noAnswer());
    EXPECT_FALSE(sendTest());
    EXPECT_EQ(model->notice(),
              "The ntfy server could not be reached. Check your internet connection and server address.");
    EXPECT_TRUE(model->testSendAwaitingConfirmation());
}

TEST_F(AppModelConnection, anEmptyStoredSecretFailsTheTestWithTheLastRowsText) {
    makeReadyModel();
    ASSERT_TRUE(save(endpoint(), existingTopic, AuthenticationMode::bearer, "", "tk_1"));
    // Written past the model, because saving an empty credential through it is refused.
    keychain.saveString("", "ntfy-bearer-token");
    EXPECT_FALSE(sendTest());
    EXPECT_EQ(model->notice(), "The test could not be delivered. Check the connection settings and try again.");
    // The missing secret is noticed before anything is sent, so no request without authentication
    // reaches the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AppModelConnection, aSecondSendWhileOneIsInFlightReturnsFalseWithoutANotice) {
    makeReadyModel();
    server.setDefaultResponse(testing::TestResponse::json(200, "{}").withDelay(std::chrono::milliseconds(300)));
    auto first = spawnTask(environment.context.get_executor(),
                           [this]() -> boost::asio::awaitable<bool> { co_return co_await model->sendTest(); });
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return model->isSendingTest(); }));
    // Clears whatever notice there was, so that one set by the refused second send would be
    // visible.
    model->dismissNotice();
    EXPECT_FALSE(sendTest());
    EXPECT_EQ(model->notice(), std::nullopt);
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return first.isFinished(); }));
    // The first send is not disturbed by the second: it ends as accepted, and the server saw only
    // one request.
    EXPECT_TRUE(model->testSendAwaitingConfirmation());
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(AppModelConnection, confirmingNeedsAnAcceptedTestAndSurvivesARotation) {
    makeReadyModel();
    // The unconfirmed state has to be saved and a new model made from it, since the first model
    // has already loaded its preferences.
    PreferencesStore(environment.defaults, preferencesKey).save([&] {
        StoredPreferences preferences = model->preferences();
        preferences.successfulPhoneTest = false;
        return preferences;
    }());
    model = environment.makeModel();
    // Neither a confirmed nor an accepted test exists, so confirming is refused with a notice that
    // tells the user what to do first.
    EXPECT_FALSE(confirm());
    EXPECT_EQ(model->notice(), "Send a test and verify that it arrives on your iPhone first.");

    ASSERT_TRUE(sendTest());
    // This rotation comes after the test has ended. The accepted test stays open for confirmation,
    // unlike one that is still in flight when the topic changes.
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->rotateTopic(); });
    EXPECT_EQ(model->notice(), "Topic rotated. Subscribe your iPhone to the new link, then send a test.");
    EXPECT_TRUE(std::regex_match(model->topic(), std::regex("qm-[0-9a-f]{60}")));
    EXPECT_NE(model->topic(), existingTopic);
    // The new topic must be in the keyring as well, or the next launch would return to the old
    // one.
    EXPECT_EQ(keychain.readString("ntfy-topic"), model->topic());
    EXPECT_TRUE(model->preferences().isPaused);
    EXPECT_EQ(model->preferences().discardQueuedContentOnNextStart, false) << "the rotation's refresh discarded";
    EXPECT_TRUE(model->testSendAwaitingConfirmation());
    EXPECT_EQ(engine().count("discard"), 1u);

    EXPECT_TRUE(confirm());
    EXPECT_EQ(model->notice(), "Phone test confirmed.");
    EXPECT_TRUE(model->preferences().successfulPhoneTest);
    EXPECT_FALSE(model->testSendAwaitingConfirmation());
    EXPECT_EQ(stored().successfulPhoneTest, true);
    EXPECT_EQ(model->snapshot().state, EngineSnapshot::State::paused) << "paused until the user resumes";
    // Once confirmed, confirming again is allowed.
    EXPECT_TRUE(confirm());
}

TEST_F(AppModelConnection, aTopicThatCannotBeStoredKeepsTheOldOne) {
    makeReadyModel();
    // Without an account the failure applies to updates of any item, the topic's included.
    environment.memoryKeychain->setFailure(InMemoryKeychainBackend::Operation::update, keychainStatus::locked);
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->rotateTopic(); });
    EXPECT_EQ(model->notice(), "A new secure topic could not be created.");
    EXPECT_EQ(model->topic(), existingTopic);
    // The old topic remains in use, so the test confirmed for it still counts and the engine needs
    // no restart.
    EXPECT_TRUE(model->preferences().successfulPhoneTest);
    EXPECT_TRUE(engine().calls.empty());
}

TEST_F(AppModelConnection, aFlowThatRunsWhileASaveWaitsOnTheKeyringSeesTheConnectionBeforeOrAfterIt) {
    using Operation = InMemoryKeychainBackend::Operation;
    // Forwarding through server A with token tA; the user saves server B (the same test server
    // below "/b") with token tB and a new topic, and one keyring call of the save waits on a prompt.
    const struct {
        const char* name;
        Operation heldOperation;
        const char* heldAccount;
        // The flow that runs into the waiting save. It may finish with the old connection or wait
        // for the new one, but must not combine parts of both.
        std::function<boost::asio::awaitable<void>(AppModel&)> flow;
        // True once the flow has gone as far as it can before the save's call ends.
        std::function<bool()> underWay;
    } cases[] = {
        {"a phone test", Operation::update, "ntfy-bearer-token",
         [](AppModel& target) -> boost::asio::awaitable<void> { co_await target.sendTest(); },
         [this] { return model->isSendingTest(); }},
        {"a refresh", Operation::update, "ntfy-bearer-token",
         [](AppModel& target) -> boost::asio::awaitable<void> { co_await target.refreshEngine(true); },
         [this] { return engine().count("discard") == 1; }},
        {"a rotation", Operation::update, "ntfy-bearer-token",
         [](AppModel& target) -> boost::asio::awaitable<void> { co_await target.rotateTopic(); }, [] { return true; }},
        {"a reset", Operation::copyData, "ntfy-topic",
         [](AppModel& target) -> boost::asio::awaitable<void> { co_await target.resetSetup(); },
         [this] { return engine().count("resetPublicQuota") == 1; }},
    };
    for (const auto& c : cases) {
        // The rounds differ in which keyring call is held. For the reset it is the save's reading
        // of the topic, for the other flows the update of the token.
        SCOPED_TRACE(c.name);
        keychain.saveString(existingTopic, "ntfy-topic");
        keychain.saveString("tA", "ntfy-bearer-token");
        const auto held = std::make_shared<HeldKeychain>(environment.memoryKeychain);
        environment.keychain = held;
        // A failed step must not leave the worker waiting for ever.
        const std::shared_ptr<void> releasing(nullptr, [held](void*) { held->release(); });
        makeReadyModel([](StoredPreferences& preferences) { preferences.authenticationMode = AuthenticationMode::bearer; });
        // The server is shared by the rounds, so only the requests from this index on belong to
        // the present one.
        const std::size_t earlierRequests = server.requestCount();
        engine().calls.clear();
        engine().starts.clear();

        // Armed only after the model has been made, so that a keyring call at launch is not the
        // one caught.
        held->holdNext(c.heldOperation, c.heldAccount);
        auto save = spawnTask(environment.context.get_executor(), [this]() -> boost::asio::awaitable<bool> {
            co_return co_await model->saveConnection(endpoint() + "/b", "other-topic", AuthenticationMode::bearer, "",
                                                     "tB");
        });
        // The save must have reached the held call before the flow starts; otherwise the two would
        // not overlap at the chosen point.
        ASSERT_TRUE(testing::runUntil(environment.context, [&] { return held->isHolding(); }));
        auto flow = spawnTask(environment.context.get_executor(),
                              [&]() -> boost::asio::awaitable<void> { co_await c.flow(*model); });
        ASSERT_TRUE(testing::runUntil(environment.context, c.underWay));
        // A context that has run out of work stays stopped until it is restarted, and poll() would
        // return at once. The loop then runs whatever is ready, which takes the flow as far as it
        // gets without the keyring. The rotation relies on this, since its own condition is true
        // from the start.
        environment.context.restart();
        while (environment.context.poll() > 0) {
        }
        held->release();
        // Either of the two may be waiting for the other, so both are awaited together and only
        // after the release.
        ASSERT_TRUE(testing::runUntil(environment.context, [&] { return save.isFinished() && flow.isFinished(); }));
        environment.settle();

        const auto requests = server.requests();
        for (std::size_t index = earlierRequests; index < requests.size(); ++index) {
            // Both servers are the same test server, told apart by the path. A request with tB
            // must therefore go below "/b"; a request with tA is not restricted by this check.
            if (requests[index].header("Authorization") == "Bearer tB") {
                EXPECT_TRUE(requests[index].path.starts_with("/b")) << "server B's token went to server A";
            }
        }
        for (const auto& start : engine().starts) {
            // The same rule for the engine: a start that carries tB must also carry the new
            // endpoint, whichever flow caused it.
            if (start.configuration.authentication == NtfyAuthentication::bearer("tB")) {
                EXPECT_EQ(start.configuration.endpoint.path(), "/b") << "an engine started with A and B's token";
            }
        }
        EXPECT_EQ(keychain.readString("ntfy-topic"), model->topic()) << "the keyring and the model name one topic";
        // A token is stored exactly when the mode uses one. This covers the reset too, where
        // neither the token nor the bearer mode may remain if the reset came last.
        EXPECT_EQ(keychain.readString("ntfy-bearer-token").has_value(),
                  model->preferences().authenticationMode == AuthenticationMode::bearer);
        // The next round wraps the plain store again and starts without this round's hold.
        environment.keychain = environment.memoryKeychain;
    }
}

} // namespace
} // namespace quillmark
