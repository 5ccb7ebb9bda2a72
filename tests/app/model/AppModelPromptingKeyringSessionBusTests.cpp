// Runs inside scripts/with-session-bus.sh, against a stand-in secret service whose prompts nobody
// answers: start-up's topic fails after the keyring's time limit with its notice, the main
// executor keeps running meanwhile, and the shutdown ends a waiting call at once.
#include "platform/SecretServiceKeychainBackend.hpp"
#include "support/AppModelTestEnvironment.hpp"
#include "support/PromptingSecretService.hpp"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

namespace quillmark {
namespace {

using namespace std::chrono_literals;
using testing::AppModelTestEnvironment;

// One service for the whole process: libsecret keeps its connection to the first one it met.
testing::PromptingSecretService& service() {
    static auto* const instance = new testing::PromptingSecretService;
    return *instance;
}

TEST(AppModelPromptingKeyring, startUpFailsAfterTheTimeLimitWhileTheMainExecutorRuns) {
    const int shownBefore = service().promptsShown();
    AppModelTestEnvironment environment;
    environment.keychain = std::make_shared<SecretServiceKeychainBackend>(1500ms);
    const auto model = AppModel::make(environment.environment());

    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return service().promptsShown() > shownBefore; }));
    EXPECT_TRUE(model->isStartingUp());
    bool served = false;
    boost::asio::post(environment.context, [&] { served = true; });
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return served; }, 1s))
        << "the main executor runs while the keyring waits";
    EXPECT_EQ(model->notice(), std::nullopt);

    // The launch refresh waits for the topic, then ends at its gate.
    auto launch = spawnTask(environment.context.get_executor(), [model]() -> boost::asio::awaitable<void> {
        co_await model->refreshEngine(false);
    });
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return launch.isFinished(); }));
    EXPECT_FALSE(model->isStartingUp());
    EXPECT_EQ(model->topic(), "");
    EXPECT_EQ(model->notice(), "A secure phone topic could not be created. Check Keychain Access and try again.");
    EXPECT_EQ(model->snapshot().state, EngineSnapshot::State::stopped);
}

TEST(AppModelPromptingKeyring, theShutdownEndsAWaitingCallAtOnce) {
    const int shownBefore = service().promptsShown();
    AppModelTestEnvironment environment;
    environment.keychain = std::make_shared<SecretServiceKeychainBackend>();
    const auto model = AppModel::make(environment.environment());
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return service().promptsShown() > shownBefore; }));

    environment.run([&]() -> boost::asio::awaitable<void> { co_await model->shutdown(); });
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return !model->isStartingUp(); }, 10s))
        << "the two-minute limit is not waited for";
    EXPECT_EQ(model->topic(), "");
    EXPECT_EQ(model->notice(), "A secure phone topic could not be created. Check Keychain Access and try again.");
}

} // namespace
} // namespace quillmark
