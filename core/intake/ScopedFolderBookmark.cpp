/*
 * Stores the bookmark bytes as Base64 text, since a JSON string cannot carry arbitrary bytes.
 */
#include "intake/ScopedFolderBookmark.hpp"

#include "platform/Base64.hpp"
#include "platform/JsonFields.hpp"

namespace quillmark {

void to_json(nlohmann::json& object, const ScopedFolderBookmark& bookmark) {
    object = nlohmann::json{{"data", base64Encoded(bookmark.data)}};
}

void from_json(const nlohmann::json& object, ScopedFolderBookmark& bookmark) {
    auto bytes = base64Decoded(json::field<std::string>(object, "data"));
    if (!bytes) {
        // Thrown before the assignment, so the caller's bookmark keeps its earlier bytes when the
        // text is bad.
        throw DecodingError(DecodingError::Kind::dataCorrupted, "Encountered Data is not valid Base64.");
    }
    bookmark = ScopedFolderBookmark{std::move(*bytes)};
}

} // namespace quillmark
