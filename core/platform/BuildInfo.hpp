#pragma once

#include "platform/Dates.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillmark {

// One value of an information dictionary. The build writes only text; the other kinds let a reader
// be handed a value of the wrong kind, as a hand-edited dictionary could hold.
using InfoDictionaryValue = std::variant<std::string, std::int64_t, double, bool, Date>;

// Text keys to values, as the application's information dictionary offers them.
using InfoDictionary = std::map<std::string, InfoDictionaryValue, std::less<>>;

namespace InfoDictionaryKey {
inline constexpr std::string_view bundleIdentifier = "CFBundleIdentifier";
inline constexpr std::string_view shortVersionString = "CFBundleShortVersionString";
inline constexpr std::string_view bundleVersion = "CFBundleVersion";
} // namespace InfoDictionaryKey

// The application's own dictionary, fixed when the build was configured: the bundle identifier, the
// project version, the build number and the product site address (the empty text unless the build
// was given one).
const InfoDictionary& mainBundleInfoDictionary();

// The text under `key`; nothing when the key is missing or holds a value of another kind.
std::optional<std::string> infoDictionaryText(const InfoDictionary& dictionary, std::string_view key);

} // namespace quillmark
