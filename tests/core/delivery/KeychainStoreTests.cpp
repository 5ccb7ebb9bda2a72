/*
 * Checks that the store keeps text and bytes per service and account, and turns backend statuses
 * into KeychainStoreError. Each fixture test works on a fresh in-memory backend, which counts
 * items and can be told to fail a chosen operation. The last test checks the error type by itself,
 * without a store.
 */
#include "delivery/InMemoryKeychainBackend.hpp"
#include "delivery/KeychainStore.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Operation = InMemoryKeychainBackend::Operation;

// Shares one backend between the test and the store, so a test can inject failures and count items
// behind the store's back.
class KeychainStoreTest : public ::testing::Test {
protected:
    // Returns the error by value so that tests can compare it whole. An exception of another type
    // passes through and fails the test; if nothing is thrown, a placeholder with status 0 comes
    // back after the failure is recorded.
    template <class Call> KeychainStoreError errorOf(Call call) {
        try {
            call();
        } catch (const KeychainStoreError& error) {
            return error;
        }
        ADD_FAILURE() << "no KeychainStoreError was thrown";
        return KeychainStoreError(0, "none");
    }

    // Must stay above m_store, whose initializer copies this pointer.
    std::shared_ptr<InMemoryKeychainBackend> m_backend = std::make_shared<InMemoryKeychainBackend>();
    KeychainStore m_store{m_backend, "app.quillmark"};
};

TEST_F(KeychainStoreTest, savingAddsOnceAndThenReplaces) {
    m_store.saveString("first", "ntfy-topic");
    m_store.saveString("second", "ntfy-topic");
    // The value comes first and the account second, so both saves hit one account and leave a
    // single item.
    EXPECT_EQ(m_backend->itemCount(), 1u);
    EXPECT_EQ(m_store.readString("ntfy-topic"), "second");
}

TEST_F(KeychainStoreTest, aMissingItemReadsAsNothingAndDeletesWithoutError) {
    EXPECT_EQ(m_store.readData("ntfy-bearer-token"), std::nullopt);
    EXPECT_EQ(m_store.readString("ntfy-bearer-token"), std::nullopt);
    EXPECT_NO_THROW(m_store.remove("ntfy-bearer-token"));

    m_store.saveString("token", "ntfy-bearer-token");
    m_store.remove("ntfy-bearer-token");
    EXPECT_EQ(m_store.readData("ntfy-bearer-token"), std::nullopt);
}

TEST_F(KeychainStoreTest, itemsAreKeptPerServiceAndAccount) {
    // Same backend, different service: the account name "ntfy-topic" is used twice without a
    // clash, and removing one leaves the other.
    KeychainStore other(m_backend, "app.quillmark.other");
    m_store.saveString("topic", "ntfy-topic");
    m_store.saveString("password", "ntfy-basic-password");
    other.saveString("elsewhere", "ntfy-topic");
    EXPECT_EQ(m_store.readString("ntfy-topic"), "topic");
    EXPECT_EQ(m_store.readString("ntfy-basic-password"), "password");
    EXPECT_EQ(other.readString("ntfy-topic"), "elsewhere");
    other.remove("ntfy-topic");
    EXPECT_EQ(m_store.readString("ntfy-topic"), "topic");
}

TEST_F(KeychainStoreTest, emptyTextAndBytesThatAreNotUTF8) {
    m_store.saveString("", "ntfy-topic");
    // An empty item is still an item: it reads as empty bytes and empty text, not as nothing.
    EXPECT_EQ(m_store.readData("ntfy-topic"), Bytes{});
    EXPECT_EQ(m_store.readString("ntfy-topic"), "");

    // The cases are bytes that never occur in UTF-8, a two-byte sequence cut short, an encoded
    // surrogate (U+D800) and an overlong form of "/". Each reads back as data but gives no string.
    for (const Bytes& invalid :
         {Bytes{0xff, 0xfe}, Bytes{'a', 0xc3}, Bytes{0xed, 0xa0, 0x80}, Bytes{0xc0, 0xaf}}) {
        m_store.saveData(invalid, "ntfy-topic");
        EXPECT_EQ(m_store.readData("ntfy-topic"), invalid);
        EXPECT_EQ(m_store.readString("ntfy-topic"), std::nullopt);
    }
    const Bytes withZero{'a', 0x00, 'b'};
    m_store.saveData(withZero, "ntfy-topic");
    // The explicit length 3 keeps the zero byte; a plain literal would end at it and compare as
    // "a".
    EXPECT_EQ(m_store.readString("ntfy-topic"), std::string("a\0b", 3));
}

TEST_F(KeychainStoreTest, aFailedUpdateIsReportedWithoutAdding) {
    // The backend is empty, yet the error names "update": a save tries to update first, and a
    // failure such as a locked keyring must not lead on to an add.
    m_backend->setFailure(Operation::update, keychainStatus::locked);
    EXPECT_EQ(errorOf([&] { m_store.saveString("topic", "ntfy-topic"); }),
              KeychainStoreError(keychainStatus::locked, "update"));
    EXPECT_EQ(m_backend->itemCount(), 0u);
}

TEST_F(KeychainStoreTest, eachOperationReportsItsOwnName) {
    // With nothing stored the update finds no item, so the save goes on to the add, which fails.
    m_backend->setFailure(Operation::add, keychainStatus::userCanceled);
    EXPECT_EQ(errorOf([&] { m_store.saveString("topic", "ntfy-topic"); }),
              KeychainStoreError(keychainStatus::userCanceled, "add"));

    m_backend->setFailure(Operation::copyData, keychainStatus::notAvailable);
    // The backend's copyData is reported as "read", and its remove as "delete" below.
    EXPECT_EQ(errorOf([&] { m_store.readString("ntfy-topic"); }),
              KeychainStoreError(keychainStatus::notAvailable, "read"));

    // This failure is tied to one account, so removing another account still succeeds.
    m_backend->setFailure(Operation::remove, -5, "ntfy-basic-password");
    EXPECT_NO_THROW(m_store.remove("ntfy-bearer-token"));
    EXPECT_EQ(errorOf([&] { m_store.remove("ntfy-basic-password"); }), KeychainStoreError(-5, "delete"));

    m_backend->clearFailures();
    EXPECT_NO_THROW(m_store.saveString("topic", "ntfy-topic"));
    EXPECT_EQ(m_store.readString("ntfy-topic"), "topic");
}

TEST(KeychainStoreError, messagesAndEquality) {
    const std::pair<KeychainStatus, std::string> cases[] = {
        {keychainStatus::notAvailable,
         "No secret service is available. Make sure a keyring such as GNOME Keyring or KWallet is running."},
        {keychainStatus::locked, "The keyring is locked."},
        {keychainStatus::userCanceled, "The keyring prompt was dismissed."},
        {keychainStatus::communicationFailed, "The secret service could not be reached over D-Bus."},
        {keychainStatus::serviceFailed, "The secret service reported an error."},
        {keychainStatus::itemNotFound, "The specified item could not be found in the keyring."},
        {-1234, "Keychain error -1234"},
        {7, "Keychain error 7"},
    };
    // A status without a text of its own falls back to its number, whether negative or positive.
    for (const auto& [status, message] : cases) {
        EXPECT_EQ(KeychainStoreError(status, "read").message(), message);
    }
    EXPECT_EQ(KeychainStoreError(-1, "read"), KeychainStoreError(-1, "read"));
    // Equality covers the operation as well as the status.
    EXPECT_NE(KeychainStoreError(-1, "read"), KeychainStoreError(-1, "delete"));
    EXPECT_NE(KeychainStoreError(-1, "read"), KeychainStoreError(-2, "read"));
}

} // namespace
} // namespace quillmark
