/*
 * Picks the one known case key present in a JSON object by counting matches over the whole list.
 */
#include "platform/JsonCases.hpp"

namespace quillmark::json {

std::pair<std::string_view, const Json&> singleCase(const Json& object,
                                                    std::initializer_list<std::string_view> caseKeys) {
    const Json& checked = requireObject(object);
    const Json* value = nullptr;
    std::string_view found;
    std::size_t count = 0;
    for (const std::string_view key : caseKeys) {
        const auto entry = checked.find(key);
        if (entry != checked.end()) {
            ++count;
            found = key;
            value = &*entry;
        }
    }
    if (count != 1) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    }
    // The returned reference points into the caller's object and the key into the caller's texts,
    // so both must outlive the result.
    return {found, requireObject(*value)};
}

} // namespace quillmark::json
