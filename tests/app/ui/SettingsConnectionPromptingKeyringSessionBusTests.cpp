// The Connection pane against a stand-in secret service whose stored token sits in a locked
// collection and whose unlock prompt nobody answers, on a private session bus: the window keeps
// serving its event loop while the token's read waits on the prompt, and quitting ends the read.

#include "SettingsWindowHarness.hpp"
#include "model/AppModel.hpp"
#include "platform/SecretServiceKeychainBackend.hpp"
#include "support/PromptingSecretService.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

// One service for the whole process: libsecret keeps its connection to the first one it met.
PromptingSecretService& service() {
    static auto* const instance = new PromptingSecretService({.lockedAccount = "ntfy-bearer-token"});
    return *instance;
}

TEST(ConnectionPanePromptingKeyring, theWindowKeepsWorkingWhileTheTokensReadPromptsAndQuittingEndsTheRead) {
    const int shownBefore = service().promptsShown();
    const int dismissedBefore = service().promptsDismissed();
    UiTestEnvironment environment;
    environment.base.keychain = std::make_shared<SecretServiceKeychainBackend>();
    StoredPreferences preferences = StoredPreferences::initial;
    preferences.authenticationMode = AuthenticationMode::bearer;
    environment.storePreferences(preferences);
    AppModel& model = environment.model();
    ASSERT_FALSE(model.isStartingUp());
    ASSERT_FALSE(model.topic().empty()) << "the topic is stored without a prompt";
    ASSERT_EQ(service().promptsShown(), shownBefore);

    SettingsWindowHarness window{environment};
    window.open();
    window.chooseTab(SettingsWindowHarness::connection);
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return service().promptsShown() > shownBefore; }, 20s))
        << "the token's read asks to unlock the collection";

    QQuickItem* pane = window.item(QStringLiteral("connectionPane"));
    window.type(QStringLiteral("endpointField"), QStringLiteral("https://ntfy.example.com"));
    EXPECT_EQ(pane->property("endpoint").toString(), QStringLiteral("https://ntfy.example.com"))
        << "the window takes typing while the read waits";
    window.chooseTab(SettingsWindowHarness::about);
    window.chooseTab(SettingsWindowHarness::connection);

    QSignalSpy answers(&environment.bridge(), &ModelBridge::storedCredentialRead);
    EXPECT_TRUE(answers.isEmpty());
    environment.run([&]() -> boost::asio::awaitable<void> { co_await model.shutdown(); });
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return !answers.isEmpty(); }, 10s))
        << "the quit did not end the waiting read";
    // The read queued behind it by the second showing fails at once too.
    UiTestEnvironment::waitFor([&] { return answers.size() >= 2; }, 2s);
    for (const QList<QVariant>& answer : answers) {
        EXPECT_EQ(answer.at(0).toString(), QStringLiteral("bearer"));
        EXPECT_EQ(answer.at(1).toString(), QString());
    }
    EXPECT_EQ(pane->property("credential").toString(), QString());
    EXPECT_TRUE(UiTestEnvironment::waitFor([&] { return service().promptsDismissed() > dismissedBefore; }));
}

} // namespace
} // namespace quillmark::testing
