// The status texts, symbols and links the windows show.
#include "delivery/KeychainStore.hpp"
#include "model/PreferencesStore.hpp"
#include "support/AppModelTestEnvironment.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using State = EngineSnapshot::State;
using testing::AppModelTestEnvironment;

// Stores the settings and the topic first, because the model reads both while it is being made.
std::shared_ptr<AppModel> modelWith(AppModelTestEnvironment& environment, const StoredPreferences& preferences,
                                    const std::string& topic) {
    PreferencesStore(environment.defaults, preferencesKey).save(preferences);
    KeychainStore(environment.keychain, "app.quillmark.tests").saveString(topic, "ntfy-topic");
    return environment.makeModel();
}

// Hands the model a snapshot as if the engine had sent it. Using the model's current generation
// makes it count as belonging to the latest refresh.
void show(AppModel& model, EngineSnapshot snapshot) {
    model.applyEngineSnapshot(std::move(snapshot), model.engineRefreshGeneration(), false);
}

// The stopped state is the one whose title depends on onboarding: "Setup required" before
// completion, "Stopped" after it. The needsPermission row has onboarding incomplete and still
// keeps its own title, so the state comes first.
TEST(AppModelStatus, titleAndSymbolByState) {
    struct Case {
        State state;
        bool onboardingComplete;
        const char* title;
        const char* symbol;
    };
    const Case cases[] = {
        {State::stopped, false, "Setup required", "bell.slash"},
        {State::stopped, true, "Stopped", "bell.slash"},
        {State::starting, true, "Starting…", "bell.badge"},
        {State::forwarding, true, "Forwarding", "bell.and.waves.left.and.right.fill"},
        {State::paused, true, "Paused", "bell.slash"},
        {State::needsPermission, false, "Needs access", "bell.badge.exclamationmark"},
        {State::error, true, "Needs attention", "bell.badge.exclamationmark"},
    };
    for (const auto& c : cases) {
        // Each case gets its own environment, so preferences saved for one cannot reach the next.
        AppModelTestEnvironment environment;
        StoredPreferences preferences;
        preferences.onboardingComplete = c.onboardingComplete;
        const auto model = modelWith(environment, preferences, "topic");
        EngineSnapshot snapshot = EngineSnapshot::initial();
        snapshot.state = c.state;
        show(*model, snapshot);
        EXPECT_EQ(model->statusTitle(), c.title) << rawValue(c.state);
        EXPECT_EQ(model->statusSymbolName(), c.symbol) << rawValue(c.state);
    }
}

// The topic is added as the last path segment and empty segments are dropped: "//a/b//" gives a
// and b, and the link ends in "/a/b/qm-abc". A query and a fragment stay behind the topic. An
// endpoint that is not a valid address with a lowercase https scheme gives no link.
TEST(AppModelStatus, subscriptionLinkJoinsTheEndpointsPathAndTheTopic) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://ntfy.sh", "https://ntfy.sh/qm-abc"},
        {"https://ntfy.sh/", "https://ntfy.sh/qm-abc"},
        {"https://ntfy.example.com:8443/base/", "https://ntfy.example.com:8443/base/qm-abc"},
        {"https://ntfy.example.com//a/b//", "https://ntfy.example.com/a/b/qm-abc"},
        {"https://ntfy.example.com/base?x=1#f", "https://ntfy.example.com/base/qm-abc?x=1#f"},
        // The transport accepts a capital scheme; a phone is never handed one.
        {"HTTPS://ntfy.sh", std::nullopt},
        {"http://ntfy.sh", std::nullopt},
        {"ntfy.sh", std::nullopt},
        {"https://exa mple.com", std::nullopt},
    };
    for (const auto& [endpoint, link] : cases) {
        AppModelTestEnvironment environment;
        StoredPreferences preferences;
        preferences.endpoint = endpoint;
        const auto model = modelWith(environment, preferences, "qm-abc");
        const auto url = model->topicSubscriptionURL();
        // Compares the text of the link, so a difference in spelling counts even where two URLs
        // would mean the same.
        EXPECT_EQ(url ? std::optional<std::string>(url->buffer()) : std::nullopt, link) << endpoint;
    }

    AppModelTestEnvironment environment;
    // With reading the keyring failing, the model starts without a topic, and an endpoint alone
    // must not yield a link.
    environment.memoryKeychain->setFailure(InMemoryKeychainBackend::Operation::copyData, keychainStatus::locked);
    const auto withoutTopic = environment.makeModel();
    ASSERT_EQ(withoutTopic->topic(), "");
    EXPECT_EQ(withoutTopic->topicSubscriptionURL(), std::nullopt);
}

// The level chooses the text and the count only fills in the number. The snapshot sets both
// separately, so this does not test at which count a level begins.
TEST(AppModelStatus, publicQuotaWarningTexts) {
    const struct {
        DeliveryQuotaWarningLevel level;
        std::int64_t count;
        std::optional<std::string> text;
    } cases[] = {
        {DeliveryQuotaWarningLevel::normal, 120, std::nullopt},
        {DeliveryQuotaWarningLevel::approachingLimit, 230,
         "Public ntfy usage is high: this Mac sent 230 messages in the last 24 hours. ntfy.sh documents a "
         "250-message daily limit per visitor, and other clients sharing your public IP may also count toward "
         "it. Wait for quota recovery or configure your own ntfy server in Settings."},
        {DeliveryQuotaWarningLevel::documentedLimitReached, 251,
         "Public ntfy delivery may be rate-limited: this Mac sent 251 messages in the last 24 hours. Delivery "
         "will retry automatically; other clients sharing your public IP are not visible to this estimate. Wait "
         "for quota recovery or configure your own ntfy server in Settings."},
    };
    AppModelTestEnvironment environment;
    // One model is enough for all cases, since each snapshot replaces the one before.
    const auto model = environment.makeModel();
    for (const auto& c : cases) {
        EngineSnapshot snapshot = EngineSnapshot::initial();
        snapshot.publicNtfyQuotaWarningLevel = c.level;
        snapshot.publicNtfyPublishesLast24Hours = c.count;
        show(*model, snapshot);
        EXPECT_EQ(model->publicQuotaWarningText(), c.text) << rawValue(c.level);
    }
}

// The choices are the sorted union of the stored and the discovered identifiers. Blocked ones stay
// in, as otherwise they could not be picked for unblocking.
TEST(AppModelStatus, appChoicesAreKnownAndDiscoveredIdentifiersBlockedOnesIncluded) {
    AppModelTestEnvironment environment;
    StoredPreferences preferences;
    preferences.knownAppIdentifiers = {"com.example.b", "com.example.d"};
    preferences.blockedAppIdentifiers = {"com.example.d"};
    const auto model = modelWith(environment, preferences, "topic");
    EngineSnapshot snapshot = EngineSnapshot::initial();
    // com.example.b is both known and discovered and must appear once. Sorting goes by character
    // code, so the capital C puts Com.example.c ahead of the lowercase names.
    snapshot.discoveredAppIdentifiers = {"com.example.a", "com.example.b", "Com.example.c"};
    show(*model, snapshot);
    EXPECT_EQ(model->appIdentifierChoices(),
              (std::vector<std::string>{"Com.example.c", "com.example.a", "com.example.b", "com.example.d"}));
}

} // namespace
} // namespace quillmark
