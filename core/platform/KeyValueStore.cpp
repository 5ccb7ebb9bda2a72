/*
 * Defines which keys a store accepts and the exception for the rest. The allowed characters
 * include neither "/" nor ".", so a key cannot name another folder when used as a file name.
 */
#include "platform/KeyValueStore.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace quillmark {

bool KeyValueStore::isValidKey(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

void KeyValueStore::requireValidKey(std::string_view key) {
    if (!isValidKey(key)) {
        throw std::invalid_argument("Invalid key for the key-value store: \"" + std::string(key) + "\"");
    }
}

} // namespace quillmark
