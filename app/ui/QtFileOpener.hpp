#pragma once

#include "model/FileOpener.hpp"

namespace quillmark {

// Opens a file with the desktop's handler for its type.
class QtFileOpener final : public FileOpener {
public:
    bool open(const std::filesystem::path& file) override;
};

} // namespace quillmark
