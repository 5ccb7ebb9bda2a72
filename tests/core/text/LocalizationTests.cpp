#include "text/Localization.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace quillmark {
namespace {

// Switches the process to German messages against a given catalog folder for one test.
class GermanMessages {
public:
    explicit GermanMessages(const std::filesystem::path& catalogs) : m_previous(catalogDirectory()) {
        setCatalogDirectory(catalogs);
        setenv("LANGUAGE", "de", 1);
        std::setlocale(LC_ALL, "C.UTF-8");
    }
    ~GermanMessages() {
        unsetenv("LANGUAGE");
        std::setlocale(LC_ALL, "C");
        setCatalogDirectory(m_previous);
    }

private:
    std::filesystem::path m_previous;
};

TEST(Localization, compiledCatalogIsUsedWhenPresent) {
    GermanMessages german(QUILLMARK_TEST_LOCALEDIR);
    EXPECT_EQ(localizedCore("Mac"), "Rechner");
    EXPECT_EQ(localized("%@ sent"), "%@ gesendet");
    EXPECT_EQ(localizedFormat("%@ sent", {"3"}), "3 gesendet");
    EXPECT_EQ(localizedFormat("%@ of %@", {"1", "2"}), "2: 1");
}

TEST(Localization, englishComesBackWithoutTranslation) {
    {
        GermanMessages german(QUILLMARK_TEST_LOCALEDIR);
        // Untranslated key, and a key that only the other domain translates.
        EXPECT_EQ(localized("Quit Quillmark"), "Quit Quillmark");
        EXPECT_EQ(localized("Mac"), "Mac");
        EXPECT_EQ(localizedFormat("Paused for %@", {"now"}), "Paused for now");
    }
    {
        GermanMessages german("/nonexistent/quillmark/locale");
        EXPECT_EQ(localizedCore("Mac"), "Mac");
        EXPECT_EQ(localizedFormat("%@ sent", {"3"}), "3 sent");
    }
    // Without a German locale the catalog is not consulted.
    EXPECT_EQ(localizedCore("Mac"), "Mac");
    EXPECT_EQ(localized(""), "");
}

TEST(Localization, defaultCatalogFolderIsTheBuildTree) {
    EXPECT_EQ(catalogDirectory(), std::filesystem::path(QUILLMARK_TEST_BINARY_DIR).parent_path() / "locale");
}

TEST(Localization, aProgramOutsideTheBuildTreeReadsTheCatalogsInstalledWithIt) {
    const std::string build = std::filesystem::path(QUILLMARK_TEST_BINARY_DIR).parent_path().string();
    const std::string buildCatalogs = build + "/locale";
    const std::pair<std::string, std::string> cases[] = {
        {build + "/app/ui/quillmark", buildCatalogs},
        {build + "/./tests/../app/ui/quillmark", buildCatalogs},
        // Installed, staged under a DESTDIR, or moved with its tree, even one beside the build.
        {"/usr/bin/quillmark", "/usr/share/locale"},
        {"/usr/local/bin/quillmark", "/usr/local/share/locale"},
        {"/tmp/stage/usr/bin/quillmark", "/tmp/stage/usr/share/locale"},
        {build + "-stage/usr/bin/quillmark", build + "-stage/usr/share/locale"},
        {build + "/../stage/bin/quillmark", std::filesystem::path(build).parent_path().string() + "/stage/share/locale"},
    };
    for (const auto& [executable, expected] : cases) {
        EXPECT_EQ(catalogDirectoryFor(executable), std::filesystem::path(expected)) << executable;
    }
}

TEST(Localization, fillFormat) {
    struct Case {
        const char* format;
        std::vector<std::string> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"%@ sent", {"5"}, "5 sent"},
        {"%@ of %@ queued", {"1", "2"}, "1 of 2 queued"},
        {"%2$@ before %1$@", {"a", "b"}, "b before a"},
        {"no placeholders", {"x"}, "no placeholders"},
        {"%@ and %@", {"only"}, "only and %@"},
        {"100%% done by %@", {"noon"}, "100% done by noon"},
        {"ends with %", {}, "ends with %"},
        {"%d stays", {"7"}, "%d stays"},
        {"%3$@ out of range", {"a"}, "%3$@ out of range"},
        {"%@", {"%@ literal"}, "%@ literal"},
        {"caf\xC3\xA9 %@", {"\xE2\x80\xA6"}, "caf\xC3\xA9 \xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fillFormat(c.format, c.arguments), c.expected) << c.format;
    }
}

} // namespace
} // namespace quillmark
