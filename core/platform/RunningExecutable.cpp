/*
 * Finds the running program's file through the /proc/self/exe link, cutting off the kernel's
 * deletion suffix.
 */
#include "platform/RunningExecutable.hpp"

namespace quillmark {

std::filesystem::path runningExecutable() {
    return executableFromProcessLink(std::filesystem::read_symlink("/proc/self/exe").native());
}

std::filesystem::path executableFromProcessLink(std::string_view target) {
    constexpr std::string_view deleted = " (deleted)";
    // The strict size test leaves a target that is nothing but the suffix whole.
    if (target.size() > deleted.size() && target.ends_with(deleted)) {
        target.remove_suffix(deleted.size());
    }
    return std::filesystem::path(target);
}

} // namespace quillmark
