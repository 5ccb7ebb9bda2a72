#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

namespace quillmark {

// Bookmark bytes of a granted folder.
struct ScopedFolderBookmark {
    std::vector<std::uint8_t> data;

    friend bool operator==(const ScopedFolderBookmark&, const ScopedFolderBookmark&) = default;
};

// JSON form: {"data": the bytes in Base64}.
void to_json(nlohmann::json& object, const ScopedFolderBookmark& bookmark);
void from_json(const nlohmann::json& object, ScopedFolderBookmark& bookmark);

} // namespace quillmark
