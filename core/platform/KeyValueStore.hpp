#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillmark {

// A persistent store of data values by key: where the settings and the public-service usage
// record live. Keys are lower-case letters, digits and "-" ("preferences-v1"); any other key is
// refused with std::invalid_argument. Storage failures are thrown as std::system_error.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    // The value stored under the key, or nothing when there is none.
    virtual std::optional<std::vector<std::uint8_t>> data(std::string_view key) const = 0;
    // Replaces the value under the key. A failed write leaves the earlier value in place.
    virtual void setData(std::span<const std::uint8_t> data, std::string_view key) = 0;
    // Removing a key that holds no value is no error.
    virtual void removeValue(std::string_view key) = 0;

    static bool isValidKey(std::string_view key);

protected:
    // Throws std::invalid_argument for a key isValidKey refuses.
    static void requireValidKey(std::string_view key);
};

} // namespace quillmark
