// Runs inside scripts/with-keyring.sh, in a session of its own because it leaves the keyring
// locked: without a display the secret service cannot show its unlock prompt.
#include "delivery/KeychainStore.hpp"
#include "platform/SecretServiceKeychainBackend.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace quillmark {
namespace {

// Returns nothing because the ASSERT macros need a void function. A failed assertion leaves only
// this helper; the calling test goes on and then fails when its operations raise no error.
void lockDefaultCollection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error != nullptr ? error->message : "no secret service");
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error != nullptr ? error->message : "no default collection");
    // The list holds a bare pointer and no reference of its own, so the list and the collection
    // are released separately.
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    // The result is the number of objects that were locked, and one was passed in.
    ASSERT_EQ(locked, 1) << (error != nullptr ? error->message : "");
}

// The item is saved while the keyring is still open. Saving after the lock would already fail
// outside the try block below.
TEST(SecretServiceLockedKeyring, everyOperationReportsTheLockedKeyring) {
    KeychainStore store(std::make_shared<SecretServiceKeychainBackend>(), "app.quillmark.tests");
    store.saveString("qm-topic", "ntfy-topic");
    lockDefaultCollection();

    // Each name is also the operation name expected inside the error. Saving is reported as
    // "update".
    const std::pair<std::string, std::function<void()>> operations[] = {
        {"read",
         [&] {
             store.readData("ntfy-topic");
         }},
        {"update",
         [&] {
             store.saveString("qm-other", "ntfy-topic");
         }},
        {"delete",
         [&] {
             store.remove("ntfy-topic");
         }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        try {
            operation();
            // Records the failure without throwing or returning, so the remaining operations are
            // still tried.
            ADD_FAILURE() << "no error from a locked keyring";
        } catch (const KeychainStoreError& error) {
            EXPECT_EQ(error, KeychainStoreError(keychainStatus::locked, name));
            EXPECT_EQ(error.message(), "The keyring is locked.");
        }
    }
}

} // namespace
} // namespace quillmark
