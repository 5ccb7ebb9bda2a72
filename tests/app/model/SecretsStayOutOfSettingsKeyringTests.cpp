// Runs inside scripts/with-keyring.sh: the secrets go to a real (private) secret service.
#include "delivery/KeychainStore.hpp"
#include "delivery/PublicNtfyQuotaStore.hpp"
#include "delivery/TopicGenerator.hpp"
#include "model/PreferencesStore.hpp"
#include "platform/FileKeyValueStore.hpp"
#include "platform/SecretServiceKeychainBackend.hpp"
#include "support/TemporaryDirectory.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace quillmark {
namespace {

std::string contentsOf(const std::filesystem::path& path) {
    // Binary mode and stream buffer iterators give the bytes as they are, with whitespace kept, so
    // the search sees the whole file.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(SecretsStayOutOfSettings, noFileUnderTheConfigFolderHoldsTheTopicOrTheToken) {
    const testing::TemporaryDirectory config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // The default folder follows XDG_CONFIG_HOME, so the variable has to be set first. The
    // assertion stops the test before it writes settings anywhere but the temporary folder.
    auto defaults = std::make_shared<FileKeyValueStore>(FileKeyValueStore::defaultFolder());
    ASSERT_EQ(defaults->folder(), config.path() / "quillmark");

    KeychainStore keychain(std::make_shared<SecretServiceKeychainBackend>(), "app.quillmark.tests");
    const std::string topic = TopicGenerator().generate("qm-", 30);
    const std::string token = "tk_" + TopicGenerator().generate("secret", 24);
    keychain.saveString(topic, "ntfy-topic");
    keychain.saveString(token, "ntfy-bearer-token");

    // The preferences and the quota record share one key-value store, so both end up under the
    // folder that is searched below.
    PreferencesStore preferences(defaults, preferencesKey);
    StoredPreferences settings = StoredPreferences::initial;
    settings.onboardingComplete = true;
    settings.authenticationMode = AuthenticationMode::bearer;
    settings.endpoint = "https://ntfy.example.com";
    settings.notificationFolderBookmark = std::vector<std::uint8_t>{1, 2, 3};
    settings.knownAppIdentifiers = {"com.apple.mail"};
    preferences.save(settings);
    PublicNtfyQuotaStore(defaults, publicNtfyQuotaKey)
        .recordSuccessfulPublish(std::chrono::system_clock::now());

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(config.path())) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // Without this count the search would also pass on an empty folder, where nothing had been
    // written.
    ASSERT_EQ(files.size(), 2u) << "the preferences and the quota record";
    for (const auto& file : files) {
        const std::string contents = contentsOf(file);
        EXPECT_EQ(contents.find(topic), std::string::npos) << file;
        EXPECT_EQ(contents.find(token), std::string::npos) << file;
        // Dropping the three characters of "qm-" also finds a topic that was stored without its
        // prefix.
        EXPECT_EQ(contents.find(topic.substr(3)), std::string::npos) << file;
    }
    // Reading everything back shows that the saves worked, so the secrets are missing from the
    // files because they went elsewhere and not because they were lost.
    EXPECT_EQ(preferences.load(), settings);
    EXPECT_EQ(keychain.readString("ntfy-topic"), topic);
    EXPECT_EQ(keychain.readString("ntfy-bearer-token"), token);
    // The secret service isn't part of the temporary folder, so its entries have to be removed by
    // hand.
    keychain.remove("ntfy-topic");
    keychain.remove("ntfy-bearer-token");
}

} // namespace
} // namespace quillmark
