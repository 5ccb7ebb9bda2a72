/*
 * Tests a rolling count of successful publishes, first in memory and then as a JSON record in a
 * key-value store. Each publish or snapshot passes its own time, so window edges are checked to
 * the second without waiting. The store tests share a fixture that reads and writes the raw record
 * beside the store, which shows when the record is written, kept or removed. The last test makes
 * storage fail and expects counting to go on in memory.
 */
#include "delivery/PublicNtfyQuotaStore.hpp"
#include "delivery/RollingDeliveryQuota.hpp"
#include "platform/DecodingError.hpp"
#include "platform/FileKeyValueStore.hpp"
#include "support/TemporaryDirectory.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/stat.h>

namespace quillmark {
namespace {

using namespace std::chrono_literals;
using Level = DeliveryQuotaWarningLevel;
using nlohmann::json;

// A fixed instant, so that no result depends on the clock. It is a whole number of seconds, which
// lets the JSON comparisons below match exactly.
const Date now = dateFromSecondsSinceReferenceDate(760'000'000.0);

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(DeliveryQuotaWarningLevel, rawValuesAndJsonForm) {
    for (const auto& [level, text] :
         {std::pair{Level::normal, "normal"}, std::pair{Level::approachingLimit, "approachingLimit"},
          std::pair{Level::documentedLimitReached, "documentedLimitReached"}}) {
        EXPECT_EQ(rawValue(level), text);
        EXPECT_EQ(deliveryQuotaWarningLevelFromRawValue(text), level);
        EXPECT_EQ(json(level), json(text));
        EXPECT_EQ(json(text).get<Level>(), level);
    }
    // Matching is case-sensitive. An unknown text gives nullopt from the function but a
    // DecodingError through JSON.
    EXPECT_EQ(deliveryQuotaWarningLevelFromRawValue("Normal"), std::nullopt);
    EXPECT_THROW(json("limit").get<Level>(), DecodingError);
}

TEST(RollingDeliveryQuota, levelFollowsThePublishesOfTheWindow) {
    // The pairs sit on both sides of each change of level: 224 is normal and 225 approaches the
    // limit, 249 still does and 250 reaches it.
    const std::pair<int, Level> cases[] = {
        {0, Level::normal},
        {224, Level::normal},
        {225, Level::approachingLimit},
        {249, Level::approachingLimit},
        {250, Level::documentedLimitReached},
        {1000, Level::documentedLimitReached},
    };
    for (const auto& [publishes, level] : cases) {
        SCOPED_TRACE(publishes);
        RollingDeliveryQuota quota;
        DeliveryQuotaSnapshot recorded;
        for (int i = 0; i < publishes; ++i) {
            // Dates run forward one second apart from 86,000 s before now. Even with 1000
            // publishes the last is 85,001 s old, so all of them lie inside the 86,400 s window at
            // now.
            recorded = quota.recordSuccessfulPublish(now - 86'000s + std::chrono::seconds(i));
        }
        const DeliveryQuotaSnapshot expected{publishes, level};
        // With zero publishes recorded was never assigned, so only the snapshot is compared.
        if (publishes > 0) {
            EXPECT_EQ(recorded, expected);
        }
        EXPECT_EQ(quota.snapshot(now), expected);
    }
}

TEST(RollingDeliveryQuota, aDateExactlyOneWindowOldStillCounts) {
    RollingDeliveryQuota quota({now - 86'401s, now - 86'400s, now - 10s});
    // The date 86,401 s old is dropped and the one exactly 86,400 s old counts, which leaves two.
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(quota.snapshot(now), (DeliveryQuotaSnapshot{2, Level::normal}));
    // Taking a snapshot also prunes the list itself, not just the returned count.
    EXPECT_EQ(quota.successfulPublishDates, (std::vector<Date>{now - 86'400s, now - 10s}));
    // One second later the older remaining date is 86,401 s old and falls out too.
    EXPECT_EQ(quota.snapshot(now + 1s), (DeliveryQuotaSnapshot{1, Level::normal}));
}

TEST(RollingDeliveryQuota, recordingBeyondTheCapDropsTheOldest) {
    RollingDeliveryQuota quota;
    const Date first = now - 2000s;
    DeliveryQuotaSnapshot last;
    // All 1001 dates fit in the window, so only the cap can remove one. The entry for i = 0 goes,
    // leaving first + 1s to first + 1000s.
    for (int i = 0; i < 1001; ++i) {
        last = quota.recordSuccessfulPublish(first + std::chrono::seconds(i));
    }
    EXPECT_EQ(last, (DeliveryQuotaSnapshot{1000, Level::documentedLimitReached}));
    // An ASSERT, because front and back below need a list that is not empty.
    ASSERT_EQ(quota.successfulPublishDates.size(), 1000u);
    EXPECT_EQ(quota.successfulPublishDates.front(), first + 1s);
    EXPECT_EQ(quota.successfulPublishDates.back(), first + 1000s);
}

TEST(RollingDeliveryQuota, initializingSortsAndKeepsTheNewestThousand) {
    std::vector<Date> dates;
    for (int i = 0; i < 1500; ++i) {
        dates.push_back(now - std::chrono::seconds(i));
    }
    // The fixed seed gives the same shuffled input on each run with the same library.
    std::shuffle(dates.begin(), dates.end(), std::mt19937(7));
    const RollingDeliveryQuota quota(dates);
    ASSERT_EQ(quota.successfulPublishDates.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(quota.successfulPublishDates.begin(), quota.successfulPublishDates.end()));
    // The ages run from 0 to 1499 s. Keeping the newest thousand leaves 0 to 999 s, with the
    // oldest in front.
    EXPECT_EQ(quota.successfulPublishDates.front(), now - 999s);
    EXPECT_EQ(quota.successfulPublishDates.back(), now);
}

class PublicNtfyQuotaStoreTest : public ::testing::Test {
protected:
    std::filesystem::path recordPath() const { return m_temporary / "quillmark" / publicNtfyQuotaKey; }

    std::optional<json> storedRecord() const {
        const auto data = m_defaults->data(publicNtfyQuotaKey);
        if (!data) {
            return std::nullopt;
        }
        return json::parse(data->begin(), data->end());
    }

    void store(std::string_view text) { m_defaults->setData(bytes(text), publicNtfyQuotaKey); }

    // Identifies the file behind the record, so a replaced file can be told from an untouched one
    // even if the content were equal.
    ino_t recordInode() const {
        struct stat status {};
        EXPECT_EQ(::stat(recordPath().c_str(), &status), 0);
        return status.st_ino;
    }

    // Must be declared before m_defaults, whose initializer uses this path. Members are destroyed
    // in reverse order, so the directory also outlives the fixture's own pointer to the store.
    testing::TemporaryDirectory m_temporary;
    std::shared_ptr<FileKeyValueStore> m_defaults =
        std::make_shared<FileKeyValueStore>(m_temporary / "quillmark");
};

TEST_F(PublicNtfyQuotaStoreTest, storesTheDatesAsSecondsSinceTwoThousandOneInOrder) {
    // The two dates are deliberately out of order, which would expose any sorting on load or save.
    store(R"({"successfulPublishDates":[759999990.5,759999980.0]})");
    PublicNtfyQuotaStore quota(m_defaults, publicNtfyQuotaKey);
    EXPECT_EQ(quota.recordSuccessfulPublish(now), (DeliveryQuotaSnapshot{3, Level::normal}));
    // The stored order is kept: the new date goes to the end, nothing is sorted.
    EXPECT_EQ(storedRecord(),
              json::parse(R"({"successfulPublishDates":[759999990.5,759999980.0,760000000.0]})"));

    PublicNtfyQuotaStore reopened(m_defaults, publicNtfyQuotaKey);
    EXPECT_EQ(reopened.snapshot(now), (DeliveryQuotaSnapshot{3, Level::normal}));
}

TEST_F(PublicNtfyQuotaStoreTest, aSnapshotRewritesTheRecordOnlyWhenDatesFellOut) {
    PublicNtfyQuotaStore quota(m_defaults, publicNtfyQuotaKey);
    EXPECT_EQ(quota.snapshot(now), (DeliveryQuotaSnapshot{0, Level::normal}));
    EXPECT_EQ(m_defaults->data(publicNtfyQuotaKey), std::nullopt) << "an empty snapshot writes nothing";

    // The second publish comes one second after the first, so recording it prunes nothing and both
    // dates are in the record.
    quota.recordSuccessfulPublish(now - 86'401s);
    quota.recordSuccessfulPublish(now - 86'400s);
    const ino_t written = recordInode();
    // At the second publish's time the first is exactly one window old: nothing falls out.
    EXPECT_EQ(quota.snapshot(now - 1s), (DeliveryQuotaSnapshot{2, Level::normal}));
    EXPECT_EQ(recordInode(), written) << "a snapshot that prunes nothing must not write";

    // At now the first publish is 86,401 s old and drops out. At now - 1s it was 86,400 s old and
    // still counted.
    EXPECT_EQ(quota.snapshot(now), (DeliveryQuotaSnapshot{1, Level::normal}));
    EXPECT_NE(recordInode(), written);
    EXPECT_EQ(storedRecord(), (json{{"successfulPublishDates", {secondsSinceReferenceDate(now - 86'400s)}}}));
}

TEST_F(PublicNtfyQuotaStoreTest, anUnreadableRecordStartsEmptyAndStaysUntilTheNextWrite) {
    // The cases cover text that is not JSON, a missing key, a value that is not an array, an array
    // with a wrong element, and a top level that is not an object.
    for (const std::string bad : {"not json", R"({"other":[]})", R"({"successfulPublishDates":"soon"})",
                                  R"({"successfulPublishDates":[1,"two"]})", "[]"}) {
        SCOPED_TRACE(bad);
        store(bad);
        PublicNtfyQuotaStore quota(m_defaults, publicNtfyQuotaKey);
        EXPECT_EQ(quota.snapshot(now), (DeliveryQuotaSnapshot{0, Level::normal}));
        // The snapshot leaves the unreadable bytes exactly as they were; the publish below
        // replaces them.
        EXPECT_EQ(m_defaults->data(publicNtfyQuotaKey), bytes(bad));

        quota.recordSuccessfulPublish(now);
        EXPECT_EQ(storedRecord(), (json{{"successfulPublishDates", {secondsSinceReferenceDate(now)}}}));
    }
}

TEST_F(PublicNtfyQuotaStoreTest, resetForgetsEveryPublishAndRemovesTheRecord) {
    PublicNtfyQuotaStore quota(m_defaults, publicNtfyQuotaKey);
    // Publishes are recorded from newest to oldest, from now back to now - 229s.
    for (int i = 0; i < 230; ++i) {
        quota.recordSuccessfulPublish(now - std::chrono::seconds(i));
    }
    quota.reset();
    EXPECT_FALSE(std::filesystem::exists(recordPath()));
    EXPECT_EQ(quota.snapshot(now), (DeliveryQuotaSnapshot{0, Level::normal}));
    // A second store on the same key shows that the reset reached storage and not only the first
    // store's memory.
    EXPECT_EQ(PublicNtfyQuotaStore(m_defaults, publicNtfyQuotaKey).snapshot(now),
              (DeliveryQuotaSnapshot{0, Level::normal}));
}

TEST(PublicNtfyQuotaStore, storageErrorsAreSwallowed) {
    testing::TemporaryDirectory temporary;
    // A regular file takes the place of the parent directory, so the folder for the record cannot
    // be created and writing must fail.
    std::ofstream(temporary / "config") << "a file where the folder should be";
    auto defaults = std::make_shared<FileKeyValueStore>(temporary / "config" / "quillmark");

    PublicNtfyQuotaStore quota(defaults, publicNtfyQuotaKey);
    EXPECT_EQ(quota.recordSuccessfulPublish(now - 86'401s), (DeliveryQuotaSnapshot{1, Level::normal}));
    // The first publish is 86,401 s old by now and leaves the window, so the count stays at one.
    // Pruning therefore works without a stored record.
    EXPECT_EQ(quota.recordSuccessfulPublish(now), (DeliveryQuotaSnapshot{1, Level::normal}));
    EXPECT_EQ(quota.snapshot(now), (DeliveryQuotaSnapshot{1, Level::normal}));
    EXPECT_NO_THROW(quota.reset());
    EXPECT_EQ(quota.snapshot(now), (DeliveryQuotaSnapshot{0, Level::normal}));
}

} // namespace
} // namespace quillmark
