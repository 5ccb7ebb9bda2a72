#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

// A 128-bit universally unique identifier.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Reads the canonical 36-character form (8-4-4-4-12 hexadecimal digits with hyphens), in any
    // case; anything else gives nothing.
    static std::optional<Uuid> fromString(std::string_view text);

    // A random (version 4) identifier made of 16 random bytes: the version and variant bits are set,
    // the other 122 bits are the bytes' own.
    static Uuid version4(std::array<std::uint8_t, 16> randomBytes);

    // The canonical form in upper-case hexadecimal.
    std::string uuidString() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// JSON form: the canonical string; a string that is no UUID is corrupted data.
void to_json(nlohmann::json& object, const Uuid& uuid);
void from_json(const nlohmann::json& object, Uuid& uuid);

} // namespace quillmark

template <> struct std::hash<quillmark::Uuid> {
    std::size_t operator()(const quillmark::Uuid& uuid) const noexcept {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(uuid.bytes.data()), uuid.bytes.size()));
    }
};
