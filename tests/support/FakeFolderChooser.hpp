#pragma once

#include "model/FolderChooser.hpp"

#include <vector>

namespace quillmark::testing {

// Answers every panel with the folder it is given (nothing: the user cancelled) and records the
// requests.
class FakeFolderChooser final : public FolderChooser {
public:
    std::optional<std::filesystem::path> answer;
    std::vector<FolderChooserRequest> requests;

    std::optional<std::filesystem::path> chooseFolder(const FolderChooserRequest& request) override {
        requests.push_back(request);
        return answer;
    }
};

} // namespace quillmark::testing
