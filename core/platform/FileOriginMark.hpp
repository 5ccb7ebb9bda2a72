#pragma once

#include "platform/Dates.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

// Where a downloaded file came from, kept in its extended attributes: the download address under
// "user.xdg.origin.url" (the freedesktop convention browsers and file managers follow), and the
// whole record as a JSON object under "user.quillmark.quarantine".
struct FileOriginMark {
    static constexpr std::string_view originURLAttribute = "user.xdg.origin.url";
    static constexpr std::string_view recordAttribute = "user.quillmark.quarantine";
    static constexpr std::string_view webDownloadType = "LSQuarantineTypeWebDownload";

    std::string type;
    std::string agentName;
    std::string agentIdentifier;
    Date time;
    std::string dataURL;

    // Sets both attributes on the file itself (a symbolic link is not followed). Throws
    // std::system_error, also when the file system refuses user attributes.
    void apply(const std::filesystem::path& file) const;

    // The record a file carries; nothing when it has none or it cannot be read.
    static std::optional<FileOriginMark> read(const std::filesystem::path& file);

    friend bool operator==(const FileOriginMark&, const FileOriginMark&) = default;
};

} // namespace quillmark
