#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// The name an app identifier shows in the settings: the desktop entry whose file ID is
// "<identifier>.desktop" in the XDG applications folders, its Name in the user's language. An
// identifier without a readable entry shows as itself. Nothing is cached: the folders and the
// language are read again on every lookup, as installed apps come and go.
class DesktopEntryDisplayNames {
public:
    // $XDG_DATA_HOME/applications (or ~/.local/share/applications), then each folder of
    // $XDG_DATA_DIRS (or /usr/local/share:/usr/share) with "applications" appended; the first
    // folder holding the entry wins.
    static std::vector<std::filesystem::path> applicationFolders();
    // The message languages in order of preference: the entries of $LANGUAGE, then the first of
    // $LC_ALL, $LC_MESSAGES and $LANG that is set ("C" and "POSIX" name no language).
    static std::vector<std::string> preferredLanguages();

    // The lookup over the folders and languages of the environment.
    static std::string displayName(std::string_view identifier);
    static std::string displayName(std::string_view identifier, const std::vector<std::filesystem::path>& folders,
                                   const std::vector<std::string>& languages);

    // The entry file for a desktop file ID: "<folder>/<id>", or a subfolder path where the ID's
    // "-" stands for "/" ("kde-konsole.desktop" may be "kde/konsole.desktop"). Nothing for an
    // identifier that could name a path outside the folder (a "/", a leading ".", a NUL).
    static std::optional<std::filesystem::path> entryFile(const std::filesystem::path& folder,
                                                          std::string_view identifier);

    // The Name of a desktop entry's text in the first language that has one, matched as the
    // freedesktop desktop-entry format does (lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang),
    // else the untranslated Name; nothing when the entry has no Name or is hidden ("Hidden=true").
    static std::optional<std::string> entryName(std::string_view contents, const std::vector<std::string>& languages);
};

} // namespace quillmark
