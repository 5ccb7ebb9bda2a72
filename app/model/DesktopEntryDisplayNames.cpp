/*
 * Resolves an application identifier to a readable name by finding its desktop entry on disk and
 * picking the best translation in it. The short displayName gathers folders and languages from the
 * environment and hands them to the longer one, which walks the folders in order. For each folder
 * entryFile locates a candidate, and the first one found is read and passed to entryName. A
 * failure at any of these steps ends in the identifier itself, so the order of folders and
 * languages decides the result.
 */
#include "model/DesktopEntryDisplayNames.hpp"

#include "model/DesktopEntryGroup.hpp"
#include "platform/Files.hpp"
#include "text/UnicodeText.hpp"

#include <cstdlib>
#include <system_error>

namespace quillmark {

namespace {

// An unset variable and an empty one both come back as an empty string, so callers apply the same
// default to both.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Empty pieces are dropped: "de::fr" gives "de" and "fr", and an empty text gives no pieces. At
// the last piece end is clamped to the text's size, so start moves one past it and the loop stops.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            pieces.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// The escapes of a desktop entry's string values: \s, \n, \t, \r and \\.
std::string unescaped(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        // A backslash that ends the value has nothing to escape and is kept; the check also keeps
        // the read of the next character in range.
        if (value[index] != '\\' || index + 1 == value.size()) {
            result += value[index];
            continue;
        }
        switch (const char next = value[++index]) {
        case 's':
            result += ' ';
            break;
        case 'n':
            result += '\n';
            break;
        case 't':
            result += '\t';
            break;
        case 'r':
            result += '\r';
            break;
        case '\\':
            result += '\\';
            break;
        default:
            // An unknown escape keeps both characters, so "\;" stays "\;".
            result += '\\';
            result += next;
            break;
        }
    }
    return result;
}

// The locale keys to try for one language, most specific first: "de_AT.UTF-8@euro" gives de_AT@euro,
// de_AT, de@euro, de.
std::vector<std::string> localeKeys(std::string_view language) {
    // The parts are cut from the right, since each one runs to the end of what is left.
    // "de_AT.UTF-8@euro" first loses "euro", then "UTF-8", then splits into "de" and "AT". Looking
    // for the country first would take the encoding and modifier along with it.
    std::string_view modifier;
    if (const auto at = language.find('@'); at != std::string_view::npos) {
        modifier = language.substr(at + 1);
        language = language.substr(0, at);
    }
    if (const auto dot = language.find('.'); dot != std::string_view::npos) {
        language = language.substr(0, dot);
    }
    std::string_view country;
    if (const auto underscore = language.find('_'); underscore != std::string_view::npos) {
        country = language.substr(underscore + 1);
        language = language.substr(0, underscore);
    }
    // A locale without a language part, such as "_AT", gives no keys and so matches no
    // translation.
    if (language.empty()) {
        return {};
    }
    const std::string lang(language);
    std::vector<std::string> keys;
    if (!country.empty() && !modifier.empty()) {
        keys.push_back(lang + "_" + std::string(country) + "@" + std::string(modifier));
    }
    if (!country.empty()) {
        keys.push_back(lang + "_" + std::string(country));
    }
    if (!modifier.empty()) {
        keys.push_back(lang + "@" + std::string(modifier));
    }
    keys.push_back(lang);
    return keys;
}

// Searches depth first, the plain file name before any subfolder. For "a-b-c.desktop" it tries
// that name, then a/b-c.desktop, a/b/c.desktop and a-b/c.desktop, entering only folders that
// exist. The error_code overloads turn a missing or unreadable path into "not found" instead of an
// exception.
std::optional<std::filesystem::path> findEntry(const std::filesystem::path& folder,
                                               const std::string& fileID) {
    std::error_code error;
    const std::filesystem::path direct = folder / fileID;
    if (std::filesystem::is_regular_file(direct, error)) {
        return direct;
    }
    // A "-" of the ID may stand for a subfolder: try each one that exists.
    for (std::size_t dash = fileID.find('-'); dash != std::string::npos; dash = fileID.find('-', dash + 1)) {
        const std::filesystem::path subfolder = folder / fileID.substr(0, dash);
        // With a dash in front the prefix is empty and the subfolder would be the same folder
        // again, so that position is skipped.
        if (dash > 0 && std::filesystem::is_directory(subfolder, error)) {
            if (auto found = findEntry(subfolder, fileID.substr(dash + 1))) {
                return found;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<std::filesystem::path> DesktopEntryDisplayNames::applicationFolders() {
    std::vector<std::filesystem::path> folders;
    std::filesystem::path dataHome = environment("XDG_DATA_HOME");
    // An unset variable gives an empty path, which is not absolute, so it takes the home default
    // just as a relative value does. Without HOME the user's folder is left out altogether.
    if (!dataHome.is_absolute()) {
        const std::string home = environment("HOME");
        dataHome = home.empty() ? std::filesystem::path() : std::filesystem::path(home) / ".local" / "share";
    }
    if (!dataHome.empty()) {
        folders.push_back(dataHome / "applications");
    }
    std::string dataDirs = environment("XDG_DATA_DIRS");
    if (dataDirs.empty()) {
        dataDirs = "/usr/local/share:/usr/share";
    }
    for (const std::string& folder : split(dataDirs, ':')) {
        // Relative entries are invalid and ignored.
        if (std::filesystem::path(folder).is_absolute()) {
            folders.push_back(std::filesystem::path(folder) / "applications");
        }
    }
    return folders;
}

std::vector<std::string> DesktopEntryDisplayNames::preferredLanguages() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environment(name);
        if (!locale.empty()) {
            break;
        }
    }
    // As gettext does: the C locale shows the untranslated texts, whatever $LANGUAGE says.
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.")) {
        return {};
    }
    // $LANGUAGE goes first because entryName takes the earliest language that matches; the locale
    // is the last resort among the translations.
    std::vector<std::string> languages = split(environment("LANGUAGE"), ':');
    languages.push_back(locale);
    return languages;
}

std::string DesktopEntryDisplayNames::displayName(std::string_view identifier) {
    return displayName(identifier, applicationFolders(), preferredLanguages());
}

std::string DesktopEntryDisplayNames::displayName(std::string_view identifier,
                                                  const std::vector<std::filesystem::path>& folders,
                                                  const std::vector<std::string>& languages) {
    for (const std::filesystem::path& folder : folders) {
        const auto file = entryFile(folder, identifier);
        if (!file) {
            continue;
        }
        // The first folder holding the entry decides, even when it hides the entry.
        std::optional<std::vector<std::uint8_t>> contents;
        try {
            contents = readFileIfPresent(*file);
        } catch (const std::system_error&) {
            return std::string(identifier);
        }
        if (!contents) {
            return std::string(identifier);
        }
        const auto name = entryName(
            std::string_view(reinterpret_cast<const char*>(contents->data()), contents->size()), languages);
        // No usable name, for instance in a hidden entry, also ends the search here, which lets a
        // user's entry mask the one in a system folder.
        return name ? *name : std::string(identifier);
    }
    return std::string(identifier);
}

std::optional<std::filesystem::path> DesktopEntryDisplayNames::entryFile(const std::filesystem::path& folder,
                                                                         std::string_view identifier) {
    // The identifier comes from the notification database or the user: never let it leave the folder.
    if (identifier.empty() || identifier.front() == '.' || identifier.find('/') != std::string_view::npos ||
        identifier.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return findEntry(folder, std::string(identifier) + ".desktop");
}

std::optional<std::string> DesktopEntryDisplayNames::entryName(std::string_view contents,
                                                               const std::vector<std::string>& languages) {
    std::optional<std::string> untranslated;
    std::vector<std::pair<std::string, std::string>> translations;
    // Acted on only after the loop, because the Hidden key may come after the names.
    bool hidden = false;
    for (const auto& [key, escapedValue] : desktopEntryGroup(contents)) {
        const std::string value = repairingUTF8(unescaped(escapedValue));
        if (key == "Name") {
            untranslated = value;
        } else if (key.starts_with("Name[") && key.ends_with("]")) {
            // Six characters surround the locale, five in "Name[" and one in "]": "Name[de]" has
            // 8, so 2 are taken from position 5.
            translations.emplace_back(std::string(key.substr(5, key.size() - 6)), value);
        } else if (key == "Hidden") {
            hidden = value == "true";
        }
    }
    if (hidden) {
        return std::nullopt;
    }
    // The order of languages outweighs how specific a match is. With "de_AT" before "fr", a plain
    // "de" translation wins over an exact "fr" one.
    for (const std::string& language : languages) {
        for (const std::string& locale : localeKeys(language)) {
            for (const auto& [translationLocale, value] : translations) {
                if (translationLocale == locale) {
                    return value;
                }
            }
        }
    }
    return untranslated;
}

} // namespace quillmark
