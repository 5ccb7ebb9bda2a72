// JSON forms of the intake records.
#include "intake/DatabaseCursor.hpp"
#include "intake/NotificationPayload.hpp"
#include "intake/StoredCursor.hpp"
#include "platform/JsonFields.hpp"

namespace quillmark {

void to_json(nlohmann::json& object, const DatabaseCursor& cursor) {
    object = nlohmann::json{{"deliveredDate", cursor.deliveredDate}, {"recordID", cursor.recordID}};
}

void from_json(const nlohmann::json& object, DatabaseCursor& cursor) {
    cursor = DatabaseCursor{json::field<double>(object, "deliveredDate"),
                            json::field<std::int64_t>(object, "recordID")};
}

void to_json(nlohmann::json& object, const NotificationPayload& payload) {
    object = nlohmann::json{{"source", payload.source},
                          {"title", payload.title},
                          {"subtitle", payload.subtitle},
                          {"body", payload.body}};
}

void from_json(const nlohmann::json& object, NotificationPayload& payload) {
    payload = NotificationPayload{json::field<std::string>(object, "source"), json::field<std::string>(object, "title"),
                                  json::field<std::string>(object, "subtitle"),
                                  json::field<std::string>(object, "body")};
}

void to_json(nlohmann::json& object, const StoredCursor& stored) {
    object = nlohmann::json{{"sourceKey", stored.sourceKey},
                          {"initialized", stored.initialized},
                          {"cursor", stored.cursor},
                          {"updatedAt", json::encodeDate(stored.updatedAt)}};
}

void from_json(const nlohmann::json& object, StoredCursor& stored) {
    stored = StoredCursor{json::field<std::string>(object, "sourceKey"), json::field<bool>(object, "initialized"),
                          json::field<DatabaseCursor>(object, "cursor"), json::field<Date>(object, "updatedAt")};
}

} // namespace quillmark
