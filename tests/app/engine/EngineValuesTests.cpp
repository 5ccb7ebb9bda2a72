#include "delivery/NtfyTransportError.hpp"
#include "delivery/SQLiteDeliveryStoreError.hpp"
#include "engine/DiagnosticMessage.hpp"
#include "engine/EngineSnapshot.hpp"
#include "engine/FileLocations.hpp"
#include "intake/NotificationDatabaseError.hpp"
#include "intake/ScopedFolderPermissionError.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/http/NetworkError.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace quillmark {
namespace {

using State = EngineSnapshot::State;

// Parsing takes no liberties: a different case, a leading space or an empty text gives nullopt
// instead of a near match. The last four rows hold these refusals.
TEST(EngineSnapshot, statesReadBackFromExactlyTheirTextValues) {
    struct Case {
        std::string_view text;
        std::optional<State> state;
    };
    const Case cases[] = {
        {"stopped", State::stopped},
        {"starting", State::starting},
        {"forwarding", State::forwarding},
        {"paused", State::paused},
        {"needsPermission", State::needsPermission},
        {"error", State::error},
        {"Forwarding", std::nullopt},
        {"needspermission", std::nullopt},
        {" stopped", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(engineStateFromRawValue(c.text), c.state);
        // A refused text has no state, so there is nothing to turn back into text, and reading the
        // empty optional would be undefined.
        if (c.state) {
            EXPECT_EQ(rawValue(*c.state), c.text);
            // The hash of a state has to equal the hash of its text, so a hash built from the
            // enum's number would fail here.
            EXPECT_EQ(std::hash<State>{}(*c.state), std::hash<std::string_view>{}(c.text));
        }
    }
}

TEST(EngineSnapshot, initialIsStoppedAndEmptyAndEveryFieldCountsForEquality) {
    const EngineSnapshot& initial = EngineSnapshot::initial();
    EXPECT_EQ(initial.state, State::stopped);
    EXPECT_EQ(initial.forwardedThisSession, 0);
    EXPECT_EQ(initial.lastCheckedAt, std::nullopt);
    EXPECT_EQ(initial.diagnosticMessage, std::nullopt);
    EXPECT_TRUE(initial.discoveredAppIdentifiers.empty());
    EXPECT_EQ(initial, EngineSnapshot{});

    // One field differs from the initial snapshot at a time. The copy is reset in between,
    // otherwise the second inequality would still hold because of the inserted identifier and
    // prove nothing about the quota level.
    EngineSnapshot other = initial;
    other.discoveredAppIdentifiers.insert("com.example.mail");
    EXPECT_NE(other, initial);
    other = initial;
    other.publicNtfyQuotaWarningLevel = DeliveryQuotaWarningLevel::approachingLimit;
    EXPECT_NE(other, initial);
}

TEST(FileLocations, theNotificationFolderLiesUnderTheRealHomeAndTheOutboxInTheDataFolder) {
    // The expected home comes from the user database and not from HOME, because the same answer
    // must hold when HOME is changed further down.
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const FileLocations& standard = FileLocations::standard();
    EXPECT_EQ(standard.expectedNotificationFolderURL,
              std::filesystem::path(entry->pw_dir) / "Library" / "Group Containers" / "group.com.apple.usernoted" /
                  "db2");
    EXPECT_EQ(standard.applicationSupportFolderURL.filename(), "Quillmark");
    EXPECT_EQ(standard.deliveryDatabaseURL, standard.applicationSupportFolderURL / "delivery.sqlite3");
    // Addresses are compared, not paths: the free function has to hand out the member of the one
    // standard object, not an equal copy.
    EXPECT_EQ(&expectedNotificationFolderURL(), &standard.expectedNotificationFolderURL) << "computed once";

    // Fixed for the life of the process, whatever the environment says later.
    const std::string home = getenv("HOME") != nullptr ? getenv("HOME") : "";
    // The old value was copied into a string first, since setenv may invalidate the pointer that
    // getenv returned.
    setenv("HOME", "/nowhere", 1);
    EXPECT_EQ(FileLocations::standard(), standard);
    setenv("HOME", home.c_str(), 1);

    // With both roots passed in, the layout can be checked literally: "/h" takes the place of the
    // home and "/d" that of the folder that holds Quillmark.
    const FileLocations below = FileLocations::below("/h", "/d");
    EXPECT_EQ(below.expectedNotificationFolderURL, "/h/Library/Group Containers/group.com.apple.usernoted/db2");
    EXPECT_EQ(below.deliveryDatabaseURL, "/d/Quillmark/delivery.sqlite3");
}

TEST(FileLocations, neverLieBelowTheWorkingDirectoryWhateverTheEnvironmentHolds) {
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const std::filesystem::path realHome = entry->pw_dir;
    struct Case {
        const char* home;
        const char* dataHome;
        std::filesystem::path support;
    };
    const Case cases[] = {
        {nullptr, nullptr, realHome / ".local/share/Quillmark"},
        {"", "", realHome / ".local/share/Quillmark"},
        {nullptr, "relative/data", realHome / ".local/share/Quillmark"},
        {"/home/someone", nullptr, "/home/someone/.local/share/Quillmark"},
        {"/home/someone", "/elsewhere/data", "/elsewhere/data/Quillmark"},
        {nullptr, "/elsewhere/data", "/elsewhere/data/Quillmark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "(unset)") + " " + (c.dataHome ? c.dataHome : "(unset)"));
        const testing::ScopedEnvironment home("HOME", c.home);
        const testing::ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
        const FileLocations locations = FileLocations::fromEnvironment();
        EXPECT_EQ(locations.applicationSupportFolderURL, c.support);
        EXPECT_EQ(locations.deliveryDatabaseURL, c.support / "delivery.sqlite3");
        EXPECT_EQ(locations.expectedNotificationFolderURL,
                  realHome / "Library/Group Containers/group.com.apple.usernoted/db2");
    }
}

// Errors travel as exception_ptr, so unrelated exception types fit in one table, even a thrown int
// that has no what() to ask.
TEST(DiagnosticMessage, givesTheUsersSentenceForEveryKindOfError) {
    struct Case {
        std::string name;
        std::exception_ptr error;
        std::string text;
    };
    // Shared by the rows whose error has no sentence of its own, such as an outbox failure, a
    // cancellation or a non-HTTP answer. Details like "line break" must not reach the user.
    const std::string fallback = "Forwarding stopped because of a local configuration error.";
    const Case cases[] = {
        {"stale grant", std::make_exception_ptr(ScopedFolderPermissionError::staleBookmark()),
         "Notification access expired. Reauthorize the folder."},
        {"access refused", std::make_exception_ptr(ScopedFolderPermissionError::accessDenied()),
         "macOS did not grant access to Notification Center."},
        {"wrong folder", std::make_exception_ptr(ScopedFolderPermissionError::unexpectedSelection("/a", "/b")),
         "The saved folder is not the Notification Center database folder."},
        {"HTTP 503", std::make_exception_ptr(NtfyTransportError::httpStatus(503, std::nullopt)),
         "The ntfy server rejected delivery (HTTP 503)."},
        {"HTTP 413", std::make_exception_ptr(NtfyTransportError::httpStatus(413, std::nullopt)),
         "The ntfy server rejected delivery (HTTP 413)."},
        {"bad address", std::make_exception_ptr(NtfyTransportError::invalidServerURL()),
         "The ntfy server address is invalid."},
        {"bad topic", std::make_exception_ptr(NtfyTransportError::invalidTopic()), "The ntfy topic is invalid."},
        {"not HTTP", std::make_exception_ptr(NtfyTransportError::invalidResponse()), fallback},
        {"network", std::make_exception_ptr(NetworkError(7, "Couldn't connect")),
         "The ntfy server is temporarily unreachable."},
        {"database open",
         std::make_exception_ptr(NotificationDatabaseError(NotificationDatabaseError::Kind::openFailed, 14, "x")),
         "Notification Center’s database could not be read. Reauthorize access or restart your Mac."},
        {"database query",
         std::make_exception_ptr(NotificationDatabaseError(NotificationDatabaseError::Kind::queryFailed, 5, "x")),
         "Notification Center’s database could not be read. Reauthorize access or restart your Mac."},
        {"outbox", std::make_exception_ptr(SQLiteDeliveryStoreError::sqlite(1, "x")), fallback},
        {"header refused by the session", std::make_exception_ptr(std::invalid_argument("line break")), fallback},
        {"cancellation", std::make_exception_ptr(CancellationError()), fallback},
        {"not even an exception", std::make_exception_ptr(42), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The HTTP status is worked into the sentence, so 503 and 413 differ in their number
        // alone, while a failed open and a failed query of the database read the same.
        EXPECT_EQ(diagnosticMessage(c.error), c.text);
    }
}

} // namespace
} // namespace quillmark
