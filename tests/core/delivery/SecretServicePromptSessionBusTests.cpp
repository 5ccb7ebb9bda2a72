// Runs inside scripts/with-session-bus.sh, against a stand-in secret service whose prompts nobody
// answers: a waiting call ends by its time limit, or at once when every call is cancelled.
#include "delivery/KeychainStore.hpp"
#include "platform/SecretServiceKeychainBackend.hpp"
#include "support/PromptingSecretService.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace quillmark {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <class Condition> bool eventually(Condition condition) {
    for (int attempt = 0; attempt < 1000 && !condition(); ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// One service for the whole process: libsecret keeps its connection to the first one it met.
class SecretServicePrompt : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_service = new testing::PromptingSecretService; }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override {
        m_shown = s_service->promptsShown();
        m_dismissed = s_service->promptsDismissed();
    }
    int promptsShown() const { return s_service->promptsShown() - m_shown; }
    int promptsDismissed() const { return s_service->promptsDismissed() - m_dismissed; }

private:
    static testing::PromptingSecretService* s_service;
    int m_shown = 0;
    int m_dismissed = 0;
};

testing::PromptingSecretService* SecretServicePrompt::s_service = nullptr;

TEST_F(SecretServicePrompt, anUnansweredPromptEndsAtTheTimeLimitAndIsDismissed) {
    KeychainStore store(std::make_shared<SecretServiceKeychainBackend>(1500ms), "app.quillmark.tests");
    const auto started = Clock::now();
    try {
        store.saveString("qm-topic", "ntfy-topic");
        ADD_FAILURE() << "the save succeeded without an answer";
    } catch (const KeychainStoreError& error) {
        EXPECT_EQ(error, KeychainStoreError(keychainStatus::interactionTimedOut, "add"));
        EXPECT_EQ(error.message(), "The keyring prompt was not answered in time.");
    }
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, 1500ms) << "not before the limit";
    EXPECT_LT(waited, 20s);
    EXPECT_EQ(promptsShown(), 1);
    EXPECT_TRUE(eventually([&] { return promptsDismissed() == 1; })) << "the prompt is taken off the screen";
}

TEST_F(SecretServicePrompt, cancellingEveryCallEndsTheWaitingOneAndRefusesLaterOnes) {
    const auto backend = std::make_shared<SecretServiceKeychainBackend>();
    KeychainStore store(backend, "app.quillmark.tests");
    auto waiting = std::async(std::launch::async, [&] {
        try {
            store.saveString("qm-topic", "ntfy-topic");
        } catch (const KeychainStoreError& error) {
            return error;
        }
        return KeychainStoreError(keychainStatus::success, "none");
    });
    ASSERT_TRUE(eventually([&] { return promptsShown() == 1; }));
    ASSERT_EQ(waiting.wait_for(200ms), std::future_status::timeout) << "the call waits on the prompt";

    backend->cancelAllCalls();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), KeychainStoreError(keychainStatus::userCanceled, "add"));

    // Every operation afterwards fails at once, without asking the service.
    for (const char* operation : {"read", "update", "delete"}) {
        SCOPED_TRACE(operation);
        try {
            if (std::string(operation) == "read") {
                store.readData("ntfy-topic");
            } else if (std::string(operation) == "update") {
                store.saveString("qm-topic", "ntfy-topic");
            } else {
                store.remove("ntfy-topic");
            }
            ADD_FAILURE() << "no error after cancelling";
        } catch (const KeychainStoreError& error) {
            EXPECT_EQ(error, KeychainStoreError(keychainStatus::userCanceled, operation));
        }
    }
    EXPECT_EQ(promptsShown(), 1);
}

} // namespace
} // namespace quillmark
