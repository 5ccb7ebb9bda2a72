// Runs inside scripts/with-keyring.sh: a private session bus with an unlocked gnome-keyring.
#include "delivery/KeychainStore.hpp"
#include "platform/SecretServiceKeychainBackend.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

namespace quillmark {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One matching item as the secret service holds it, read without the store.
struct StoredItem {
    // Holds whatever attributes the service returned, including the xdg:schema entry that the
    // fixture's own query never names.
    std::map<std::string, std::string> attributes;
    std::string objectPath;
    Bytes secret;
};

// Looks at the same keyring from two sides: m_store writes and reads through the backend under
// test, while m_service is a direct libsecret connection that shows what was really stored. A
// fault that the backend's write and read paths share would therefore still show up in itemsFor.
class SecretServiceKeyringTest : public ::testing::Test {
protected:
    // A fatal assertion here makes googletest skip the test body, so the tests can use m_service
    // without checking it for null.
    void SetUp() override {
        GError* error = nullptr;
        m_service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        ASSERT_NE(m_service, nullptr) << (error != nullptr ? error->message : "no secret service")
                                      << " (run the test through scripts/with-keyring.sh)";
    }

    void TearDown() override {
        // These are the accounts the tests save under m_serviceName. A test that uses a further
        // account has to add it here, or its item stays in the keyring. Accounts that were never
        // saved do no harm, because removing a missing item is not an error.
        for (const char* account : {"ntfy-topic", "ntfy-bearer-token", "ntfy-basic-password"}) {
            m_store.remove(account);
        }
        // Null when SetUp failed, since googletest calls TearDown in that case as well.
        if (m_service != nullptr) {
            g_object_unref(m_service);
        }
    }

    // Every item of our schema for the account, in any collection.
    std::vector<StoredItem> itemsFor(const std::string& account) {
        // Value initialisation zeroes the attribute slots that are not filled in below, and
        // libsecret takes the first entry without a name as the end of the list.
        SecretSchema schema{};
        schema.name = SecretServiceKeychainBackend::schemaName;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The table is created without free functions, so it only borrows its keys and values.
        // That is why the const_casts are enough, and why both strings have to live until the
        // search has returned.
        GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(m_serviceName.c_str()));
        g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
        GError* error = nullptr;
        // SECRET_SEARCH_ALL is what makes a second item visible; without it libsecret returns just
        // the first match and the tests for a single item would prove nothing.
        // SECRET_SEARCH_LOAD_SECRETS fetches the secrets along with the items, so that
        // secret_item_get_secret below has something to return.
        GList* found = secret_service_search_sync(m_service, &schema, query,
                                                  static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                                                 SECRET_SEARCH_UNLOCK |
                                                                                 SECRET_SEARCH_LOAD_SECRETS),
                                                  nullptr, &error);
        g_hash_table_unref(query);
        // The message is evaluated only if the expectation fails, which is exactly when error is
        // not null.
        EXPECT_EQ(error, nullptr) << error->message;
        std::vector<StoredItem> items;
        for (GList* entry = found; entry != nullptr; entry = entry->next) {
            SecretItem* item = SECRET_ITEM(entry->data);
            StoredItem stored;
            // The caller owns this table. Its strings are copied into stored before the table is
            // released.
            GHashTable* attributes = secret_item_get_attributes(item);
            GHashTableIter iterator;
            gpointer key = nullptr;
            gpointer value = nullptr;
            g_hash_table_iter_init(&iterator, attributes);
            while (g_hash_table_iter_next(&iterator, &key, &value)) {
                stored.attributes.emplace(static_cast<const char*>(key), static_cast<const char*>(value));
            }
            g_hash_table_unref(attributes);
            stored.objectPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
            // Null means that no secret was loaded for the item; stored.secret then stays empty.
            if (SecretValue* secret = secret_item_get_secret(item)) {
                gsize length = 0;
                const auto* data = reinterpret_cast<const std::uint8_t*>(secret_value_get(secret, &length));
                // Copying by length rather than as a C string keeps zero bytes inside the secret.
                // It has to happen before the unref, which may free the data.
                stored.secret.assign(data, data + length);
                secret_value_unref(secret);
            }
            items.push_back(std::move(stored));
        }
        // Drops the reference to each item together with the list. The returned StoredItems are
        // copies and do not depend on it.
        g_list_free_full(found, g_object_unref);
        return items;
    }

    std::string defaultCollectionPath() {
        GError* error = nullptr;
        // A null result without an error means that no collection has the default alias, hence the
        // second message.
        SecretCollection* collection = secret_collection_for_alias_sync(
            m_service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        EXPECT_NE(collection, nullptr) << (error != nullptr ? error->message : "no default collection");
        // EXPECT_NE does not leave the function, so null has to be handled before the path is
        // read.
        if (collection == nullptr) {
            return {};
        }
        // The path belongs to the proxy, so it is copied before the collection is released.
        std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
        g_object_unref(collection);
        return path;
    }

    // A service name of its own, so that a run against a real keyring touches nothing else.
    std::string m_serviceName =
        "app.quillmark.tests." + std::to_string(::getpid()) + "." + std::to_string(std::random_device{}());
    SecretService* m_service = nullptr;
    // Has to stay below m_serviceName: members are initialised in declaration order and this one
    // reads that name.
    KeychainStore m_store{std::make_shared<SecretServiceKeychainBackend>(), m_serviceName};
};

// Checks the stored item itself as well as the value read back, because a second item for the same
// account could stay hidden behind a correct readString.
TEST_F(SecretServiceKeyringTest, savingAddsOneItemInTheDefaultCollectionAndThenReplacesIt) {
    m_store.saveString("qm-first", "ntfy-topic");
    m_store.saveString("qm-second", "ntfy-topic");
    EXPECT_EQ(m_store.readString("ntfy-topic"), "qm-second");

    const auto items = itemsFor("ntfy-topic");
    ASSERT_EQ(items.size(), 1u) << "saving again must replace the item, not add a second";
    EXPECT_EQ(items[0].secret, Bytes({'q', 'm', '-', 's', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_EQ(items[0].attributes.at("service"), m_serviceName);
    EXPECT_EQ(items[0].attributes.at("account"), "ntfy-topic");
    // libsecret records the schema's name under this attribute when it stores an item.
    EXPECT_EQ(items[0].attributes.at("xdg:schema"), SecretServiceKeychainBackend::schemaName);
    const std::string collection = defaultCollectionPath();
    // rfind with position 0 can match only at the start, so this is a prefix test. The added slash
    // keeps a collection whose path merely begins with the same characters from passing.
    EXPECT_EQ(items[0].objectPath.rfind(collection + "/", 0), 0u) << items[0].objectPath;
}

// Talks to the backend directly, because saving through the store replaces an existing item and
// would never surface duplicateItem.
TEST_F(SecretServiceKeyringTest, addingOverAnExistingItemIsADuplicateAndKeepsIt) {
    SecretServiceKeychainBackend backend;
    const KeychainItemQuery query{m_serviceName, "ntfy-topic", std::nullopt};
    const Bytes first{'o', 'n', 'e'};
    const Bytes second{'t', 'w', 'o'};
    EXPECT_EQ(backend.add(query, first), keychainStatus::success);
    EXPECT_EQ(backend.add(query, second), keychainStatus::duplicateItem);
    const auto items = itemsFor("ntfy-topic");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].secret, first);
    // Another account of the same service is no duplicate.
    EXPECT_EQ(backend.add({m_serviceName, "ntfy-bearer-token", std::nullopt}, second),
              keychainStatus::success);
}

TEST_F(SecretServiceKeyringTest, aMissingItemReadsAsNothingAndDeletesWithoutError) {
    EXPECT_EQ(m_store.readData("ntfy-bearer-token"), std::nullopt);
    EXPECT_NO_THROW(m_store.remove("ntfy-bearer-token"));

    m_store.saveString("secret-token", "ntfy-bearer-token");
    m_store.remove("ntfy-bearer-token");
    EXPECT_EQ(m_store.readData("ntfy-bearer-token"), std::nullopt);
    // Asks the service as well, so that an item the store merely fails to find would still be
    // noticed.
    EXPECT_TRUE(itemsFor("ntfy-bearer-token").empty());
}

TEST_F(SecretServiceKeyringTest, accountsAndServicesAreSeparateItems) {
    // TearDown cleans up only under m_serviceName, so the item saved through this store has to be
    // removed by the test itself, as happens below.
    KeychainStore other(std::make_shared<SecretServiceKeychainBackend>(), m_serviceName + ".other");
    m_store.saveString("token", "ntfy-bearer-token");
    m_store.saveString("password", "ntfy-basic-password");
    other.saveString("elsewhere", "ntfy-bearer-token");
    EXPECT_EQ(m_store.readString("ntfy-bearer-token"), "token");
    EXPECT_EQ(m_store.readString("ntfy-basic-password"), "password");
    other.remove("ntfy-bearer-token");
    EXPECT_EQ(other.readString("ntfy-bearer-token"), std::nullopt);
    // The account name is the same in both services, so this fails if a delete matches on the
    // account alone.
    EXPECT_EQ(m_store.readString("ntfy-bearer-token"), "token");
}

TEST_F(SecretServiceKeyringTest, emptyTextIsAnItemWithEmptyData) {
    m_store.saveString("", "ntfy-topic");
    EXPECT_EQ(itemsFor("ntfy-topic").size(), 1u);
    // An empty value, not std::nullopt: an item without data has to stay distinguishable from a
    // missing item.
    EXPECT_EQ(m_store.readData("ntfy-topic"), Bytes{});
    EXPECT_EQ(m_store.readString("ntfy-topic"), "");
}

TEST_F(SecretServiceKeyringTest, bytesThatAreNotUTF8ComeBackAsBytesButNotAsText) {
    // Contains a zero byte in the middle, which would cut the value short if it were handled as a
    // C string anywhere on the way.
    const Bytes invalid{0xff, 0x00, 0xc3, 0x28, 0x80, 0x0a};
    m_store.saveData(invalid, "ntfy-basic-password");
    EXPECT_EQ(m_store.readData("ntfy-basic-password"), invalid);
    EXPECT_EQ(m_store.readString("ntfy-basic-password"), std::nullopt);
}

} // namespace
} // namespace quillmark
