#pragma once

#include <filesystem>

namespace quillmark {

// Opens a file in the application the desktop associates with it.
class FileOpener {
public:
    virtual ~FileOpener() = default;

    // Whether the desktop accepted the request.
    virtual bool open(const std::filesystem::path& file) = 0;
};

} // namespace quillmark
