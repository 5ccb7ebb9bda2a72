#pragma once

// String-table lookup through gettext. The English text is the key and the fallback, so a missing
// catalog or translation shows the English text. The application's texts live in the domain
// "quillmark", the core library's own two texts in "quillmark-core".
//
// `make pot` extracts the arguments of localized(), localizedFormat() and localizedCore() into
// resources/po/*.pot, so pass them string literals.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

inline constexpr const char* applicationTextDomain = "quillmark";
inline constexpr const char* coreTextDomain = "quillmark-core";

// The application's string table.
std::string localized(std::string_view english);
// The core library's string table.
std::string localizedCore(std::string_view english);

// Looks the format up in the application's string table, then fills it with the arguments.
std::string localizedFormat(std::string_view format, const std::vector<std::string>& arguments);

// Fills "%@" with the next argument and "%N$@" with argument N (from 1); "%%" is a percent sign.
// A placeholder without an argument is left as it stands.
std::string fillFormat(std::string_view format, const std::vector<std::string>& arguments);

// Where the compiled catalogs (<language>/LC_MESSAGES/<domain>.mo) are read from: at first those
// that catalogDirectoryFor() names for the running executable.
std::filesystem::path catalogDirectory();
// The catalogs of a program at `executable`: the build tree's for a program of the build tree,
// else those installed with it, found from the executable's folder the way the install laid them
// out, so a program staged under DESTDIR or moved with its tree reads its own catalogs.
std::filesystem::path catalogDirectoryFor(const std::filesystem::path& executable);
// Points both domains at another catalog folder (tests, relocated installs).
void setCatalogDirectory(const std::filesystem::path& directory);

} // namespace quillmark
