/*
 * Reads the text line by line, with a flag that each group header switches on or off, and collects
 * pairs while the flag is set. Repeated keys are all kept, leaving the choice to the caller.
 */
#include "model/DesktopEntryGroup.hpp"

#include <sstream>

namespace quillmark {

namespace {

// Trimming "\r" as well lets files with CRLF line ends parse the same way.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<std::pair<std::string, std::string>> desktopEntryGroup(std::string_view contents) {
    std::vector<std::pair<std::string, std::string>> entries;
    bool inEntryGroup = false;
    std::istringstream lines{std::string(contents)};
    for (std::string line; std::getline(lines, line);) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        if (text.front() == '[') {
            inEntryGroup = text == "[Desktop Entry]";
            continue;
        }
        // Only the first "=" separates, so "Exec=run a=b" has the value "run a=b".
        const auto equals = text.find('=');
        if (!inEntryGroup || equals == std::string_view::npos) {
            continue;
        }
        entries.emplace_back(std::string(trimmed(text.substr(0, equals))),
                             std::string(trimmed(text.substr(equals + 1))));
    }
    return entries;
}

} // namespace quillmark
