// The recorder on a private session bus of its own: the calls applications make (GDBus calls of
// Notify and of the GTK AddNotification, and notify-send), with a stand-in notification server and
// without any, become records the reader and the payload parser read back.

#include "intake/NotificationDatabaseReader.hpp"
#include "intake/NotificationPlistParser.hpp"
#include "platform/notifications/NotificationRecorder.hpp"
#include "support/PrivateSessionBus.hpp"
#include "support/TemporaryDirectory.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

struct Seen {
    std::string identifier;
    NotificationPayload payload;
    friend bool operator==(const Seen&, const Seen&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Seen& seen) {
        return out << "{" << seen.identifier << ", app '" << seen.payload.source << "', title '"
                   << seen.payload.title << "', body '" << seen.payload.body.substr(0, 80) << "'}";
    }
};

class NotificationRecorderTests : public ::testing::Test {
protected:
    NotificationRecorder::Configuration configuration() {
        NotificationRecorder::Configuration result;
        result.folder = folder;
        result.busAddress = bus.address();
        result.displayName = [](std::string_view id) {
            return id == "org.gnome.Maps" ? std::string("Maps") : std::string(id);
        };
        result.ownIdentifiers = {"app.quillmark", "quillmark"};
        result.onFailure = [this](const std::string& text) {
            const std::lock_guard lock(mutex);
            failures.push_back(text);
        };
        return result;
    }

    // The records once there are `count` of them (or what there is after ten seconds).
    std::vector<NotificationDatabaseRecord> records(std::size_t count) {
        std::vector<NotificationDatabaseRecord> found;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            if (std::filesystem::exists(folder / "db")) {
                NotificationDatabaseReader reader(folder / "db");
                found = reader.records(DatabaseCursor{0.0, 0}, 1000);
            }
            if (found.size() >= count) {
                break;
            }
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return found;
    }

    std::vector<Seen> seen(std::size_t count) {
        std::vector<Seen> result;
        for (const auto& record : records(count)) {
            const auto payload = NotificationPlistParser::parse(record);
            result.push_back(
                Seen{record.identifier, payload.value_or(NotificationPayload{"<none>", "", "", ""})});
        }
        return result;
    }

    TemporaryDirectory temporary;
    std::filesystem::path folder =
        temporary / "Library" / "Group Containers" / "group.com.apple.usernoted" / "db2";
    PrivateSessionBus bus;
    std::mutex mutex;
    std::vector<std::string> failures;
};

Seen expected(std::string identifier, std::string app, std::string title, std::string body) {
    return Seen{std::move(identifier),
                NotificationPayload{std::move(app), std::move(title), "", std::move(body)}};
}

TEST_F(NotificationRecorderTests, RecordsEachCallWithTheIdentifierAndTextsThePhoneShouldSee) {
    NotificationServerStandIn server(bus.address());
    NotificationRecorder recorder(configuration());
    recorder.start();
    NotificationSender sender(bus.address());

    struct Call {
        const char* name;
        std::function<bool()> send;
        Seen record;
    };
    const std::vector<Call> calls{
        {"the desktop-entry hint names the app",
         [&] {
             return sender.notify("Firefox", "Download done", "report.pdf",
                                  {{"desktop-entry", "firefox-esr"}});
         },
         expected("firefox-esr", "Firefox", "Download done", "report.pdf")},
        {"without the hint the app's name is the identifier, trimmed",
         [&] { return sender.notify("  Thunderbird \n", "Inbox", "3 new messages"); },
         expected("Thunderbird", "Thunderbird", "Inbox", "3 new messages")},
        {"an empty hint falls back to the app's name",
         [&] {
             return sender.notify("Evolution", "Meeting", "at 10:00", {{"desktop-entry", "  "}});
         },
         expected("Evolution", "Evolution", "Meeting", "at 10:00")},
        {"markup and entities in the body",
         [&] {
             return sender.notify("Chat", "Ana",
                                  "<b>Lunch</b> at <a href=\"https://x.test/?a&amp;b\">Tom &amp; Jerry's</a>"
                                  " &lt;3<img src=\"smile.png\"/>");
         },
         expected("Chat", "Chat", "Ana", "Lunch at Tom & Jerry's <3")},
        {"the summary keeps its characters: it carries no markup",
         [&] { return sender.notify("Chat", "<b>&amp;</b>", ""); },
         expected("Chat", "Chat", "<b>&amp;</b>", "")},
        {"an empty summary", [&] { return sender.notify("Backup", "", "Finished"); },
         expected("Backup", "Backup", "", "Finished")},
        {"an identifier of spaces only", [&] { return sender.notify("   ", "Untitled", "x"); },
         expected("", "", "Untitled", "x")},
        {"replacing an earlier notification is a new record",
         [&] { return sender.notify("Backup", "", "Finished again", {}, 1); },
         expected("Backup", "Backup", "", "Finished again")},
        {"GTK: the display name of the app's desktop entry",
         [&] {
             return sender.addNotification("org.gnome.Maps", "route", "Route ready", "12 min <b>by car</b>");
         },
         expected("org.gnome.Maps", "Maps", "Route ready", "12 min <b>by car</b>")},
        {"GTK: an id without a desktop entry is its own name",
         [&] { return sender.addNotification(" org.example.Tool ", "1", "Built", ""); },
         expected("org.example.Tool", "org.example.Tool", "Built", "")},
    };
    std::vector<Seen> wanted;
    for (const auto& call : calls) {
        // No server owns org.gtk.Notifications: that call fails and is recorded all the same.
        call.send();
        wanted.push_back(call.record);
    }
    const std::vector<Seen> got = seen(wanted.size());
    ASSERT_EQ(got.size(), wanted.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(got[i], wanted[i]) << calls[i].name;
    }
    EXPECT_EQ(server.notifyCount(), 8u) << "the server still gets every call";

    const auto dated = records(wanted.size());
    for (std::size_t i = 1; i < dated.size(); ++i) {
        EXPECT_GE(dated[i].deliveredDate, dated[i - 1].deliveredDate);
        EXPECT_GT(dated[i].id, dated[i - 1].id);
    }
    const double now = secondsSinceReferenceDate(std::chrono::system_clock::now());
    EXPECT_NEAR(dated.back().deliveredDate, now, 30.0);
    EXPECT_TRUE(failures.empty());
}

TEST_F(NotificationRecorderTests, NotifySendAndCallsThatNoServerAnswers) {
    NotificationRecorder recorder(configuration());
    recorder.start();
    NotificationSender sender(bus.address());
    // No server: the call fails, but the monitor saw it. (notify-send asks the server for its
    // information first and gives up before it sends anything.)
    EXPECT_FALSE(sender.notify("Terminal", "Build finished", "make: 0 errors",
                               {{"desktop-entry", "org.gnome.Terminal"}}));
    EXPECT_NE(bus.run({"notify-send", "--app-name=Terminal", "not sent", ""}), 0);
    {
        NotificationServerStandIn server(bus.address());
        EXPECT_EQ(
            bus.run({"notify-send", "--app-name=Terminal", "--hint=string:desktop-entry:org.gnome.Terminal",
                     "Tests passed", "all <i>212</i> &amp; more"}),
            0);
        EXPECT_EQ(server.notifyCount(), 1u);
    }
    EXPECT_EQ(seen(2), (std::vector<Seen>{
                           expected("org.gnome.Terminal", "Terminal", "Build finished", "make: 0 errors"),
                           expected("org.gnome.Terminal", "Terminal", "Tests passed", "all 212 & more")}));
}

TEST_F(NotificationRecorderTests, ABodyOfOneMebibyteIsRecordedWholeAndTheReadersBoundSkipsIt) {
    NotificationServerStandIn server(bus.address());
    NotificationRecorder recorder(configuration());
    recorder.start();
    NotificationSender sender(bus.address());
    ASSERT_TRUE(sender.notify("Logs", "Huge", std::string(1'048'576, 'a')));
    ASSERT_TRUE(sender.notify("Logs", "Small", "after it"));

    const auto found = records(2);
    ASSERT_EQ(found.size(), 2u);
    // The payload is over the bound: the reader hands it over empty so its position passes it.
    EXPECT_TRUE(found[0].plistData.empty());
    EXPECT_FALSE(NotificationPlistParser::parse(found[0]));
    EXPECT_EQ(NotificationPlistParser::parse(found[1])->title, "Small");
    EXPECT_TRUE(failures.empty());
}

TEST_F(NotificationRecorderTests, NeverRecordsItsOwnNotifications) {
    NotificationRecorder recorder(configuration());
    recorder.start();
    NotificationSender sender(bus.address());
    sender.notify("Quillmark", "own", "", {{"desktop-entry", "quillmark"}});
    sender.addNotification("app.quillmark", "1", "own", "");
    sender.notify("Other", "theirs", "");
    EXPECT_EQ(seen(1), (std::vector<Seen>{expected("Other", "Other", "theirs", "")}));
}

TEST_F(NotificationRecorderTests, StopWritesWhatWasSeenAndAStartAfterwardsAppends) {
    NotificationRecorder recorder(configuration());
    recorder.start();
    {
        NotificationSender sender(bus.address());
        for (int i = 0; i < 20; ++i) {
            sender.notify("Burst", std::to_string(i), "");
        }
    }
    // The last call's copy may still be on its way to the monitor.
    ASSERT_EQ(records(20).size(), 20u);
    recorder.stop();
    EXPECT_FALSE(recorder.isRecording());
    recorder.stop();

    NotificationSender sender(bus.address());
    sender.notify("Burst", "while stopped", "");
    recorder.start();
    sender.notify("Burst", "after restart", "");
    const auto all = seen(21);
    ASSERT_EQ(all.size(), 21u);
    EXPECT_EQ(all.back().payload.title, "after restart");
}

TEST_F(NotificationRecorderTests, TheBusGoingAwayIsReportedOnce) {
    auto ownBus = std::make_unique<PrivateSessionBus>();
    NotificationRecorder::Configuration settings = configuration();
    settings.busAddress = ownBus->address();
    NotificationRecorder recorder(settings);
    recorder.start();
    ownBus.reset();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::lock_guard lock(mutex);
        if (!failures.empty()) {
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    recorder.stop();
    const std::lock_guard lock(mutex);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("closed"), std::string::npos) << failures[0];
}

TEST(NotificationRecorderStartTests, SaysWhyItCannotRecord) {
    using Kind = NotificationRecorderError::Kind;
    TemporaryDirectory temporary;
    PrivateSessionBus refusing(PrivateSessionBus::Monitoring::refused);
    PrivateSessionBus allowing;
    std::ofstream(temporary / "not-a-folder") << "x";
    struct Case {
        const char* name;
        std::string address;
        std::filesystem::path folder;
        Kind kind;
    };
    const std::vector<Case> cases{
        {"no bus listens there", "unix:path=" + (temporary / "no-socket").string(), temporary / "a",
         Kind::noSessionBus},
        {"the bus refuses monitoring", refusing.address(), temporary / "b", Kind::monitoringRefused},
        {"the folder cannot be made", allowing.address(), temporary / "not-a-folder" / "db2",
         Kind::databaseUnusable},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        NotificationRecorder::Configuration settings;
        settings.folder = item.folder;
        settings.busAddress = item.address;
        NotificationRecorder recorder(settings);
        try {
            recorder.start();
            ADD_FAILURE() << "started";
        } catch (const NotificationRecorderError& error) {
            EXPECT_EQ(error.kind(), item.kind) << error.what();
        }
        EXPECT_FALSE(recorder.isRecording());
        // Nothing is made in the home of a user whose notifications cannot be recorded.
        EXPECT_FALSE(std::filesystem::exists(item.folder));
    }
}

TEST(NotificationRecorderStartTests, WithoutASessionBusInTheEnvironmentNoneIsStarted) {
    TemporaryDirectory temporary;
    const char* variables[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : variables) {
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", temporary.path().c_str(), 1);
    NotificationRecorder::Configuration settings;
    settings.folder = temporary / "db2";
    NotificationRecorder recorder(settings);
    try {
        recorder.start();
        ADD_FAILURE() << "started";
    } catch (const NotificationRecorderError& error) {
        EXPECT_EQ(error.kind(), NotificationRecorderError::Kind::noSessionBus) << error.what();
    }
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) {
            ::setenv(variables[i], saved[i]->c_str(), 1);
        } else {
            ::unsetenv(variables[i]);
        }
    }
}

} // namespace
} // namespace quillmark::testing
