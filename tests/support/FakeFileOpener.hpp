#pragma once

#include "model/FileOpener.hpp"

#include <vector>

namespace quillmark::testing {

// Records the files it is asked to open and agrees unless told otherwise.
class FakeFileOpener final : public FileOpener {
public:
    bool accepts = true;
    std::vector<std::filesystem::path> opened;

    bool open(const std::filesystem::path& file) override {
        opened.push_back(file);
        return accepts;
    }
};

} // namespace quillmark::testing
