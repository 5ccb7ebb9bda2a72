#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmark {

// What the modal folder panel shows. It offers folders only, one at a time, and cannot create one.
struct FolderChooserRequest {
    std::string title;
    std::string message;
    // The confirm button's text.
    std::string prompt;
    std::filesystem::path startingFolder;

    friend bool operator==(const FolderChooserRequest&, const FolderChooserRequest&) = default;
};

// Asks the user for one folder in a modal panel.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;

    // Returns once the panel is closed: the chosen folder, or nothing when it was cancelled.
    virtual std::optional<std::filesystem::path> chooseFolder(const FolderChooserRequest& request) = 0;
};

} // namespace quillmark
