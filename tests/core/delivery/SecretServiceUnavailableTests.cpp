// Runs outside the private keyring session on purpose: what the store reports when there is no
// secret service to talk to.
#include "delivery/KeychainStore.hpp"
#include "platform/SecretServiceKeychainBackend.hpp"
#include "support/TemporaryDirectory.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(SecretServiceUnavailable, everyOperationReportsThatNoSecretServiceIsAvailable) {
    // No session bus at all: no address, no bus socket in the runtime folder, no display to
    // start one for.
    const testing::TemporaryDirectory runtime;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

    KeychainStore store(std::make_shared<SecretServiceKeychainBackend>(), "app.quillmark.tests");
    const std::pair<std::string, std::function<void()>> operations[] = {
        {"update",
         [&] {
             store.saveString("topic", "ntfy-topic");
         }},
        {"read",
         [&] {
             store.readString("ntfy-topic");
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
            ADD_FAILURE() << "no error without a secret service";
        } catch (const KeychainStoreError& error) {
            EXPECT_EQ(error, KeychainStoreError(keychainStatus::notAvailable, name));
            EXPECT_EQ(error.message(),
                      "No secret service is available. Make sure a keyring such as GNOME Keyring "
                      "or KWallet is running.");
        }
    }
}

} // namespace
} // namespace quillmark
