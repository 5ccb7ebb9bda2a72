#pragma once

#include "model/LoginItemService.hpp"

#include <filesystem>
#include <string>

namespace quillmark {

// The login item as a desktop entry in the user's autostart folder (the XDG Autostart layout that
// GNOME, KDE, Xfce and the others read): "quillmark.desktop", whose Exec line names the executable.
// Enabled exactly when the entry exists and is neither hidden ("Hidden=true") nor switched off
// ("X-GNOME-Autostart-enabled=false"). Registering writes the entry atomically; unregistering
// removes it.
class XdgAutostartLoginItemService final : public LoginItemService {
public:
    // $XDG_CONFIG_HOME/autostart (or ~/.config/autostart) and the running executable: the
    // installed one when the program runs installed, even after an upgrade replaced its file.
    XdgAutostartLoginItemService();
    XdgAutostartLoginItemService(std::filesystem::path autostartFolder, std::filesystem::path executable);

    static constexpr const char* entryFileName = "quillmark.desktop";

    std::filesystem::path entryPath() const { return m_autostartFolder / entryFileName; }

    LoginItemStatus status() const override;
    void registerItem() override;
    void unregisterItem() override;

    // The Exec value that starts the executable: the path quoted as desktop entries require.
    // A path holding a line break or another control character cannot be written and throws
    // std::invalid_argument.
    static std::string execValue(const std::filesystem::path& executable);

private:
    std::filesystem::path m_autostartFolder;
    std::filesystem::path m_executable;
};

} // namespace quillmark
