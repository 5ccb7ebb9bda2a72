/*
 * Converts identifiers between 16 raw bytes, canonical text and JSON. The JSON functions go
 * through the text form, so an identifier read in lower case is written back in upper case.
 */
#include "platform/Uuid.hpp"

#include "platform/JsonFields.hpp"

namespace quillmark {

namespace {

constexpr std::size_t canonicalLength = 36;

bool isHyphenPosition(std::size_t index) { return index == 8 || index == 13 || index == 18 || index == 23; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != canonicalLength) {
        return std::nullopt;
    }
    Uuid uuid;
    // Counts hexadecimal digits only, not hyphens: 36 characters less 4 hyphens leave 32 digits,
    // so nibble / 2 stays within 0 to 15.
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        auto& byte = uuid.bytes[nibble / 2];
        // The first digit of a pair fills the high half and the second is merged in: "A7" gives
        // 0xA0, then 0xA7.
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return uuid;
}

Uuid Uuid::version4(std::array<std::uint8_t, 16> randomBytes) {
    // The high half of byte 6 becomes 4, so 0xF7 turns into 0x47.
    randomBytes[6] = static_cast<std::uint8_t>((randomBytes[6] & 0x0f) | 0x40);
    // The top two bits of byte 8 become 10, so 0xFF turns into 0xBF.
    randomBytes[8] = static_cast<std::uint8_t>((randomBytes[8] & 0x3f) | 0x80);
    return Uuid{randomBytes};
}

std::string Uuid::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(canonicalLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

void to_json(nlohmann::json& object, const Uuid& uuid) { object = uuid.uuidString(); }

void from_json(const nlohmann::json& object, Uuid& uuid) {
    const auto text = json::decode<std::string>(object);
    const auto parsed = Uuid::fromString(text);
    if (!parsed) {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "Attempted to decode UUID from invalid UUID string.");
    }
    // Assigned only after a successful parse, so the target keeps its value when decoding throws.
    uuid = *parsed;
}

} // namespace quillmark
