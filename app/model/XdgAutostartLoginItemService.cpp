#include "model/XdgAutostartLoginItemService.hpp"

#include "model/DesktopEntryGroup.hpp"
#include "platform/Files.hpp"
#include "platform/RunningExecutable.hpp"

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmark {

namespace {

// The last value of a key in the [Desktop Entry] group.
std::optional<std::string> entryValue(const std::string& contents, std::string_view wanted) {
    // The loop runs to the end so that a later line overrides an earlier one: Hidden=true followed
    // by Hidden=false gives false.
    std::optional<std::string> value;
    for (const auto& [key, text] : desktopEntryGroup(contents)) {
        if (key == wanted) {
            value = text;
        }
    }
    return value;
}

} // namespace

XdgAutostartLoginItemService::XdgAutostartLoginItemService()
    : XdgAutostartLoginItemService(userConfigFolder() / "autostart", runningExecutable()) {}

XdgAutostartLoginItemService::XdgAutostartLoginItemService(std::filesystem::path autostartFolder,
                                                           std::filesystem::path executable)
    : m_autostartFolder(std::move(autostartFolder)), m_executable(std::move(executable)) {}

LoginItemStatus XdgAutostartLoginItemService::status() const {
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes = readFileIfPresent(entryPath());
    } catch (const std::system_error& error) {
        // A file where the autostart folder should be holds no entry; an entry we cannot read is
        // one the desktop cannot start either.
        return error.code() == std::errc::not_a_directory ? LoginItemStatus::notRegistered
                                                          : LoginItemStatus::disabled;
    }
    if (!bytes) {
        return LoginItemStatus::notRegistered;
    }
    const std::string contents(bytes->begin(), bytes->end());
    // An absent key compares unequal to either text, so an entry with neither key counts as
    // enabled. The match is exact and case-sensitive.
    if (entryValue(contents, "Hidden") == "true" ||
        entryValue(contents, "X-GNOME-Autostart-enabled") == "false") {
        return LoginItemStatus::disabled;
    }
    return LoginItemStatus::enabled;
}

void XdgAutostartLoginItemService::registerItem() {
    // The text is built before the disk is touched, so a path that execValue refuses throws
    // without creating the folder or changing an existing entry.
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Quillmark\n"
                              "Exec=" +
                              execValue(m_executable) +
                              "\n"
                              "Terminal=false\n"
                              "NoDisplay=false\n"
                              "Hidden=false\n"
                              "X-GNOME-Autostart-enabled=true\n";
    std::filesystem::create_directories(m_autostartFolder);
    writeFileAtomically(entryPath(),
                        std::span(reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size()),
                        S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
}

void XdgAutostartLoginItemService::unregisterItem() {
    const std::filesystem::path path = entryPath();
    if (::unlink(path.c_str()) != 0) {
        // No entry is already the wanted result, so unregistering twice succeeds.
        if (errno == ENOENT) {
            return;
        }
        throw std::system_error(errno, std::generic_category(), "unlink " + path.string());
    }
    flushFolder(m_autostartFolder);
}

std::string XdgAutostartLoginItemService::execValue(const std::filesystem::path& executable) {
    // Inside a quoted argument, '"', '`', '$' and '\' take a backslash; '%' starts a field code and
    // is doubled. The value as a whole is then a string value, whose own escape doubles every
    // backslash again.
    std::string quoted = "\"";
    // First pass, the quoting of the argument: /a$b becomes "/a\$b" and /50% becomes "/50%%",
    // quotes included.
    for (const char c : executable.string()) {
        // The cast keeps UTF-8 bytes above 0x7f from turning negative where char is signed and
        // being refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            throw std::invalid_argument("The executable's path holds a control character.");
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    std::string value;
    // Second pass, the string escape: "/a\$b" becomes "/a\\$b". A backslash in the path itself
    // ends up as four.
    for (const char c : quoted) {
        value += c;
        if (c == '\\') {
            value += '\\';
        }
    }
    return value;
}

} // namespace quillmark
