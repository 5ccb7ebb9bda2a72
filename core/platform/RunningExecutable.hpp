#pragma once

#include <filesystem>
#include <string_view>

namespace quillmark {

// The path of the running program's executable, symbolic links resolved.
std::filesystem::path runningExecutable();

// The executable named by a /proc/<pid>/exe link's target. Once the file has been replaced (a
// package upgrade while the program runs) the kernel adds " (deleted)"; the path itself is where
// the executable now is.
std::filesystem::path executableFromProcessLink(std::string_view target);

} // namespace quillmark
