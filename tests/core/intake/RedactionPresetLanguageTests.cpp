// Its own program: the generic preset is built once per process, on first use.
#include "intake/RedactionPolicy.hpp"
#include "support/TemporaryDirectory.hpp"
#include "text/Localization.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace quillmark {
namespace {

// Writes a compiled message catalog (GNU .mo, no hash table) holding the given entries, which must
// be sorted by their English text.
void writeCatalog(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
    const auto count = static_cast<std::uint32_t>(entries.size());
    // The header is seven 32-bit words, 28 bytes, so the first table starts right behind it.
    const std::uint32_t originalsTable = 28;
    // A table entry takes 8 bytes, a length and an offset. With two entries the tables start at 28
    // and 44 and the strings at 60.
    const std::uint32_t translationsTable = originalsTable + 8 * count;
    std::uint32_t offset = translationsTable + 8 * count;
    std::vector<std::uint32_t> header{0x950412de, 0, count, originalsTable, translationsTable, 0, offset};
    std::vector<std::uint32_t> originals;
    std::vector<std::uint32_t> translations;
    std::string strings;
    for (const auto& [english, translated] : entries) {
        // The stored length leaves out the terminating NUL, but the offset must step over it,
        // hence the size plus one below.
        originals.insert(originals.end(), {static_cast<std::uint32_t>(english.size()), offset});
        strings += english + '\0';
        offset += static_cast<std::uint32_t>(english.size() + 1);
    }
    // A second pass, because the offsets continue from the end of the last English string: the
    // translations lie behind all the originals.
    for (const auto& [english, translated] : entries) {
        translations.insert(translations.end(), {static_cast<std::uint32_t>(translated.size()), offset});
        strings += translated + '\0';
        offset += static_cast<std::uint32_t>(translated.size() + 1);
    }
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    for (const auto* table : {&header, &originals, &translations}) {
        out.write(reinterpret_cast<const char*>(table->data()),
                  static_cast<std::streamsize>(table->size() * sizeof(std::uint32_t)));
    }
    out.write(strings.data(), static_cast<std::streamsize>(strings.size()));
}

TEST(RedactionPresetLanguage, genericTitleIsLookedUpOnceInTheLanguageOfFirstUse) {
    testing::TemporaryDirectory catalogs;
    writeCatalog(catalogs / "de/LC_MESSAGES/quillmark-core.mo",
                 {{"", "Content-Type: text/plain; charset=UTF-8\n"}, {"New notification", "Neue Mitteilung"}});
    // Kept so that the directory can be put back before the temporary one is deleted.
    const std::filesystem::path previous = catalogDirectory();
    setCatalogDirectory(catalogs.path());
    setenv("LANGUAGE", "de", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    // Must hold before the preset is first used; otherwise the checks below would say nothing
    // about language.
    ASSERT_EQ(localizedCore("New notification"), "Neue Mitteilung");

    const NotificationPayload payload{"Mail", "Hi", "S", "B"};
    EXPECT_EQ(RedactionPolicy::generic().apply(payload), (NotificationPayload{"Mail", "Neue Mitteilung", "", ""}));

    unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
    setCatalogDirectory(previous);
    // A fresh lookup is English again, so the German title below can only come from the text
    // stored in the preset.
    ASSERT_EQ(localizedCore("New notification"), "New notification");
    EXPECT_EQ(RedactionPolicy::generic().apply(payload).title, "Neue Mitteilung");
}

} // namespace
} // namespace quillmark
