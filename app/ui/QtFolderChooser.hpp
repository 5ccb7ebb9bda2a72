#pragma once

#include "model/FolderChooser.hpp"

namespace quillmark {

// A modal folder panel (QFileDialog in directory mode): folders only, one at a time, no new
// folders; the request's message is shown below the file list.
class QtFolderChooser final : public FolderChooser {
public:
    std::optional<std::filesystem::path> chooseFolder(const FolderChooserRequest& request) override;
};

} // namespace quillmark
