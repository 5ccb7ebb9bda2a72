#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark {

// The key-value lines of a desktop entry's "[Desktop Entry]" group, in file order, keys and values
// trimmed and values still escaped. Comments, blank lines, lines without "=" and the later groups
// (actions, whose keys are not the app's) are left out.
std::vector<std::pair<std::string, std::string>> desktopEntryGroup(std::string_view contents);

} // namespace quillmark
