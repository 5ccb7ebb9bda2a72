// App names from desktop entries in temporary XDG applications folders.
#include "model/DesktopEntryDisplayNames.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace quillmark {
namespace {

using testing::TemporaryDirectory;

class DesktopEntryDisplayNamesTests : public ::testing::Test {
protected:
    void write(const std::filesystem::path& file, const std::string& contents) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << contents;
    }

    TemporaryDirectory folder;
    std::filesystem::path user = folder / "user" / "applications";
    std::filesystem::path system = folder / "system" / "applications";
};

TEST_F(DesktopEntryDisplayNamesTests, theNameInTheFirstMatchingLanguage) {
    const std::string entry = "# comment\n[Desktop Entry]\nType=Application\nName=Files\nName[de]=Dateien\n"
                              "Name[de_AT]=Dateien (AT)\nName[sr@latin]=Datoteke\nName[pt_BR]=Arquivos\n"
                              "GenericName=File Manager\n\n[Desktop Action new-window]\nName=New Window\n";
    struct Case {
        std::vector<std::string> languages;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "Files"},
        {{"de_DE.UTF-8"}, "Dateien"},
        {{"de_AT.UTF-8@euro"}, "Dateien (AT)"},
        {{"sr_RS@latin"}, "Datoteke"},
        {{"pt"}, "Files"},
        {{"pt_BR"}, "Arquivos"},
        {{"fr", "de"}, "Dateien"},
        {{"ja_JP.UTF-8"}, "Files"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopEntryDisplayNames::entryName(entry, c.languages), c.expected)
            << (c.languages.empty() ? "" : c.languages.front());
    }
}

TEST_F(DesktopEntryDisplayNamesTests, entriesWithoutANameOrHidden) {
    struct Case {
        const char* contents;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nName=A\\sB\\\\C\\nD\n", "A B\\C\nD"},
        {"[Desktop Entry]\nName = Spaced \n", "Spaced"},
        {"[Desktop Entry]\nName=\n", ""},
        {"[Desktop Entry]\nExec=tool\n", std::nullopt},
        {"[Desktop Entry]\nName=Gone\nHidden=true\n", std::nullopt},
        {"[Other Group]\nName=Not the entry\n", std::nullopt},
        {"[Desktop Entry]\nName=Caf\xe9\n", "Caf\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopEntryDisplayNames::entryName(c.contents, {}), c.expected) << c.contents;
    }
}

TEST_F(DesktopEntryDisplayNamesTests, theFirstFolderHoldingTheFileIDDecides) {
    write(system / "org.example.Mail.desktop", "[Desktop Entry]\nName=Mail\n");
    write(system / "org.example.Chat.desktop", "[Desktop Entry]\nName=Chat\n");
    write(user / "org.example.Chat.desktop", "[Desktop Entry]\nName=My Chat\n");
    write(user / "org.example.Old.desktop", "[Desktop Entry]\nName=Old\nHidden=true\n");
    write(system / "org.example.Old.desktop", "[Desktop Entry]\nName=Old (system)\n");
    // File IDs of entries in subfolders: "kde/konsole.desktop" is "kde-konsole.desktop".
    write(system / "kde" / "konsole.desktop", "[Desktop Entry]\nName=Konsole\n");
    write(folder / "secret.desktop", "[Desktop Entry]\nName=Outside\n");
    const std::vector<std::filesystem::path> folders{user, system};
    struct Case {
        const char* identifier;
        const char* expected;
    };
    const Case cases[] = {
        {"org.example.Mail", "Mail"},
        {"org.example.Chat", "My Chat"},
        {"org.example.Old", "org.example.Old"},
        {"kde-konsole", "Konsole"},
        {"com.example.missing", "com.example.missing"},
        {"../../secret", "../../secret"},
        {"..", ".."},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopEntryDisplayNames::displayName(c.identifier, folders, {}), c.expected) << c.identifier;
    }
}

TEST_F(DesktopEntryDisplayNamesTests, theEnvironmentNamesTheFoldersAndTheLanguage) {
    const std::pair<const char*, const char*> variables[] = {
        {"XDG_DATA_HOME", nullptr}, {"XDG_DATA_DIRS", nullptr}, {"HOME", nullptr},
        {"LANGUAGE", nullptr},      {"LC_ALL", nullptr},        {"LC_MESSAGES", nullptr}, {"LANG", nullptr},
    };
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const auto& [name, unused] : variables) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(name);
    }
    setenv("HOME", (folder / "home").c_str(), 1);
    EXPECT_EQ(DesktopEntryDisplayNames::applicationFolders(),
              (std::vector<std::filesystem::path>{folder / "home" / ".local" / "share" / "applications",
                                                  "/usr/local/share/applications", "/usr/share/applications"}));
    EXPECT_TRUE(DesktopEntryDisplayNames::preferredLanguages().empty());

    setenv("XDG_DATA_HOME", (folder / "user").c_str(), 1);
    setenv("XDG_DATA_DIRS", ("relative:" + (folder / "system").string()).c_str(), 1);
    setenv("LANGUAGE", "fr:de", 1);
    setenv("LANG", "C", 1);
    EXPECT_TRUE(DesktopEntryDisplayNames::preferredLanguages().empty()) << "the C locale ignores LANGUAGE";
    setenv("LANG", "es_ES.UTF-8", 1);
    setenv("LC_MESSAGES", "de_AT.UTF-8", 1);
    EXPECT_EQ(DesktopEntryDisplayNames::preferredLanguages(), (std::vector<std::string>{"fr", "de", "de_AT.UTF-8"}));

    write(system / "org.example.Mail.desktop", "[Desktop Entry]\nName=Mail\nName[de]=Post\n");
    EXPECT_EQ(DesktopEntryDisplayNames::applicationFolders(), (std::vector<std::filesystem::path>{user, system}));
    EXPECT_EQ(DesktopEntryDisplayNames::displayName("org.example.Mail"), "Post");

    for (const auto& [name, value] : saved) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

} // namespace
} // namespace quillmark
