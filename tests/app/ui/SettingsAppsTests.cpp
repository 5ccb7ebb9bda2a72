// The Apps pane: the placeholder, the block field, the rows of the seen apps with their names
// from the desktop entries, and the switches that block and unblock.

#include "SettingsWindowHarness.hpp"
#include "model/AppModel.hpp"
#include "support/TemporaryDirectory.hpp"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <fstream>

namespace quillmark::testing {
namespace {

// Opens the settings window on its Apps pane over a scripted engine, with the desktop entry
// folders redirected to a temporary directory. The tests write entries there, hand in discovered
// identifiers as an engine snapshot, and read the result from the drawn items.
class AppsPaneTests : public ::testing::Test {
protected:
    AppsPaneTests() {
        // The applications folders of this test only, and no language: the untranslated names.
        saved = {{"XDG_DATA_HOME", qgetenv("XDG_DATA_HOME")},
                 {"XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS")},
                 {"LC_ALL", qgetenv("LC_ALL")}};
        // Desktop entries are looked up in the applications folder below each data folder. The one
        // below "home" is not created here, so the tests also cover a user without such a folder
        // unless they make it themselves.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((folder / "home").string()));
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((folder / "system").string()));
        // LC_ALL takes precedence over LANG and the other LC variables, so this one is enough to
        // keep the tester's language out.
        qputenv("LC_ALL", "C");
        std::filesystem::create_directories(folder / "system" / "applications");
    }
    ~AppsPaneTests() override {
        // A variable that was not set came back from qgetenv as a null array and is removed again.
        // Setting it to an empty value instead would leave the next test a different environment.
        for (const auto& [name, value] : saved) {
            if (value.isNull()) {
                qunsetenv(name);
            } else {
                qputenv(name, value);
            }
        }
    }

    // Writes into the system folder; fileID has to include the ".desktop" ending. The stream is a
    // temporary, closed at the end of the statement, so the file is complete when this returns. A
    // second call with the same name replaces the contents.
    void install(const std::string& fileID, const std::string& contents) {
        std::ofstream(folder / "system" / "applications" / fileID) << contents;
    }

    // The preferences are stored before the model is first asked for, and the model exists before
    // the window opens. Entries that a test wants in the first drawing have to be installed before
    // this call.
    void open(StoredPreferences preferences = UiTestEnvironment::completedSetup()) {
        environment.storePreferences(preferences);
        environment.model();
        window.open();
        window.chooseTab(SettingsWindowHarness::apps);
    }

    // Replaces the whole set of discovered identifiers, it does not add to it, so a test that
    // wants an earlier app kept has to name it again. The other fields carry over from the model's
    // present snapshot.
    void discover(std::set<std::string> identifiers) {
        EngineSnapshot snapshot = environment.model().snapshot();
        snapshot.state = EngineSnapshot::State::forwarding;
        snapshot.discoveredAppIdentifiers = std::move(identifiers);
        environment.applySnapshot(snapshot);
    }

    // Reads the identifiers in the order of the list's rows. A row the list has not created yields
    // an empty string in its place, so the comparison fails visibly and the rows after it keep
    // their positions.
    QStringList rowIdentifiers() {
        QStringList identifiers;
        QQuickItem* list = window.item(QStringLiteral("appRows"));
        const int count = list->property("count").toInt();
        for (int index = 0; index < count; ++index) {
            QQuickItem* row = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
            identifiers.push_back(row != nullptr ? row->property("modelData").toString() : QString());
        }
        return identifiers;
    }

    QQuickItem* row(const QString& identifier) { return window.item(QStringLiteral("appRow:") + identifier); }
    // Reads the control as drawn and not the preferences, so a switch that no longer follows the
    // model is noticed.
    bool switchIsOn(const QString& identifier) {
        return itemIn(row(identifier), QStringLiteral("appSwitch"))->property("checked").toBool();
    }

    // The order counts: window is built from environment and so must follow it, and it is
    // destroyed before it. The destructor's body restores the variables before any of these
    // members go.
    std::vector<std::pair<const char*, QByteArray>> saved;
    TemporaryDirectory folder;
    UiTestEnvironment environment;
    SettingsWindowHarness window{environment};
};

TEST_F(AppsPaneTests, aNewInstallationShowsThePlaceholder) {
    open(StoredPreferences::initial);
    QQuickItem* placeholder = window.item(QStringLiteral("noAppsPlaceholder"));
    EXPECT_TRUE(isShown(placeholder));
    EXPECT_EQ(placeholder->property("title").toString(), QStringLiteral("No apps seen yet"));
    EXPECT_EQ(placeholder->property("description").toString(),
              QStringLiteral("App identifiers appear here after new Mac notifications arrive."));
    // The list has to be hidden and not merely empty, as the placeholder takes its place.
    EXPECT_FALSE(isShown(window.item(QStringLiteral("appList"))));
    // It fills what the header and the block row leave.
    QQuickItem* pane = window.item(QStringLiteral("appsPane"));
    EXPECT_DOUBLE_EQ(placeholder->width(), pane->width() - 44);
    EXPECT_GT(placeholder->height(), 200.0);
}

TEST_F(AppsPaneTests, blockTakesATrimmedIdentifierAndEmptiesTheField) {
    open();
    QQuickItem* block = window.item(QStringLiteral("blockButton"));
    EXPECT_FALSE(block->isEnabled()) << "an empty field";
    window.type(QStringLiteral("customIdentifierField"), QStringLiteral("   "));
    EXPECT_FALSE(block->isEnabled()) << "spaces only";
    window.type(QStringLiteral("customIdentifierField"), QStringLiteral("  com.example.mail  "));
    ASSERT_TRUE(block->isEnabled());
    window.click(block);
    // Comparing the whole vector shows both that the spaces are gone and that the two earlier
    // attempts with nothing to block left no entry behind.
    EXPECT_EQ(environment.model().preferences().blockedAppIdentifiers, std::vector<std::string>{"com.example.mail"});
    EXPECT_EQ(window.text(QStringLiteral("customIdentifierField")), QString());
    EXPECT_FALSE(block->isEnabled());
}

TEST_F(AppsPaneTests, aBlockedIdentifierNeverSeenGetsItsRowSwitchedOffOnceItArrives) {
    open();
    discover({"org.example.Zeta"});
    window.type(QStringLiteral("customIdentifierField"), QStringLiteral("com.example.unseen"));
    window.click(QStringLiteral("blockButton"));
    // Blocking alone makes no row: the identifier is in the preferences, but no snapshot has
    // reported it yet.
    EXPECT_EQ(rowIdentifiers(), QStringList{QStringLiteral("org.example.Zeta")}) << "blocked, but not seen";

    // Its notification arrives and is dropped; the engine reports the identifier.
    discover({"org.example.Zeta", "com.example.unseen"});
    // The later arrival stands above the earlier one, so rows go by identifier and not by time.
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(rowIdentifiers(), (QStringList{QStringLiteral("com.example.unseen"), QStringLiteral("org.example.Zeta")}));
    EXPECT_FALSE(switchIsOn(QStringLiteral("com.example.unseen")));
    EXPECT_TRUE(switchIsOn(QStringLiteral("org.example.Zeta")));
    EXPECT_FALSE(isShown(window.item(QStringLiteral("noAppsPlaceholder"))));
}

TEST_F(AppsPaneTests, eachRowShowsTheDesktopEntrysNameAndTheIdentifier) {
    install("org.example.Editor.desktop", "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=editor\n");
    // An entry with an empty Name is not the same as no entry: this row shows an empty name, while
    // the app without an entry falls back to its identifier.
    install("org.example.Empty.desktop", "[Desktop Entry]\nType=Application\nName=\nExec=empty\n");
    std::filesystem::create_directories(folder / "home" / "applications");
    // The user's own folder comes first and hides the system's entry.
    std::ofstream(folder / "home" / "applications" / "org.example.Editor.desktop")
        << "[Desktop Entry]\nName=Editor (mine)\n";
    StoredPreferences preferences = UiTestEnvironment::completedSetup();
    preferences.knownAppIdentifiers = {"com.example.missing", "org.example.Editor", "org.example.Empty"};
    open(preferences);
    struct Case {
        const char* identifier;
        const char* name;
    };
    const Case cases[] = {
        {"com.example.missing", "com.example.missing"},
        {"org.example.Editor", "Editor (mine)"},
        {"org.example.Empty", ""},
    };
    for (const Case& c : cases) {
        QQuickItem* item = row(QString::fromLatin1(c.identifier));
        ASSERT_NE(item, nullptr) << c.identifier;
        EXPECT_EQ(itemIn(item, QStringLiteral("appName"))->property("text").toString(), QString::fromLatin1(c.name));
        EXPECT_EQ(itemIn(item, QStringLiteral("appIdentifier"))->property("text").toString(),
                  QString::fromLatin1(c.identifier));
    }

    // Installed while the pane is open: the next drawing finds it.
    install("com.example.missing.desktop", "[Desktop Entry]\nName=Found Later\n");
    // The first drawing found no entry for this app and showed its identifier. The expected name
    // therefore also shows that an unsuccessful lookup is not kept for good.
    discover({"com.example.missing"});
    EXPECT_EQ(itemIn(row(QStringLiteral("com.example.missing")), QStringLiteral("appName"))->property("text").toString(),
              QStringLiteral("Found Later"));
}

TEST_F(AppsPaneTests, namesAndIdentifiersThatLookLikeMarkupAreShownAsTheyStand) {
    struct Case {
        const char* identifier;
        const char* name; // in the desktop entry; none: the row shows the identifier
    };
    // Read as rich text, "Fish &amp; <u>Chips</u>" would appear as "Fish & Chips" with an
    // underline; here every character of the source has to be visible. The last case has no entry,
    // so its marked-up identifier passes through the name's fallback as well. It contains a slash
    // and could not be a file name anyway.
    const Case cases[] = {
        {"org.example.Bold", "<b>Bold</b> Chat"},
        {"org.example.Image", "<img src=\"file:///usr/share/icons/hicolor/48x48/apps/x.png\">Photos"},
        {"org.example.Link", "<a href=\"https://example.com/\">Mail</a>"},
        {"org.example.Entity", "Fish &amp; <u>Chips</u>"},
        {"<i>com.example.tilted</i>", nullptr},
    };
    StoredPreferences preferences = UiTestEnvironment::completedSetup();
    for (const Case& c : cases) {
        preferences.knownAppIdentifiers.emplace_back(c.identifier);
        if (c.name != nullptr) {
            install(std::string(c.identifier) + ".desktop",
                    std::string("[Desktop Entry]\nType=Application\nName=") + c.name + "\nExec=x\n");
        }
    }
    open(preferences);
    for (const Case& c : cases) {
        const QString identifier = QString::fromUtf8(c.identifier);
        QQuickItem* item = row(identifier);
        ASSERT_NE(item, nullptr) << c.identifier;
        // Both texts of the row are checked, since each is a separate item with its own text
        // format.
        EXPECT_TRUE(drawnLiterally(itemIn(item, QStringLiteral("appName")),
                                   c.name != nullptr ? QString::fromUtf8(c.name) : identifier))
            << c.identifier;
        EXPECT_TRUE(drawnLiterally(itemIn(item, QStringLiteral("appIdentifier")), identifier)) << c.identifier;
    }
}

TEST_F(AppsPaneTests, switchingOffBlocksWithADiscardAndOnUnblocksWithout) {
    StoredPreferences preferences = UiTestEnvironment::completedSetup();
    preferences.knownAppIdentifiers = {"com.example.chat"};
    open(preferences);
    // A reference to the engine the model drives. Its counts are totals since the start, so the
    // second half of the test expects 2 stops, not 1.
    auto& engine = *environment.base.scriptedEngine;
    // Fetched once and used to the end, so the test also relies on the row's item staying in place
    // while the block list changes.
    QQuickItem* control = itemIn(row(QStringLiteral("com.example.chat")), QStringLiteral("appSwitch"));
    ASSERT_TRUE(control->property("checked").toBool());

    window.click(control);
    // The click returns before the engine has been restarted. Waiting for the stop and then
    // settling lets the rest of the change finish before preferences and counts are read.
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return engine.count("stop") == 1; }));
    environment.settle();
    EXPECT_EQ(environment.model().preferences().blockedAppIdentifiers, std::vector<std::string>{"com.example.chat"});
    EXPECT_EQ(engine.count("discard"), 1u);
    EXPECT_FALSE(control->property("checked").toBool());

    window.click(control);
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return engine.count("stop") == 2; }));
    environment.settle();
    EXPECT_TRUE(environment.model().preferences().blockedAppIdentifiers.empty());
    // The total is still the 1 from blocking: a discard during the unblocking would have made it
    // 2.
    EXPECT_EQ(engine.count("discard"), 1u) << "unblocking keeps the queue";
    EXPECT_TRUE(control->property("checked").toBool());
}

} // namespace
} // namespace quillmark::testing
