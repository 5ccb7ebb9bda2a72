#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quillmark {

// The 512-byte "koly" trailer at the end of a UDIF disk image (big-endian fields). A signed image
// holds its code signature between the end of its data and the trailer, at the offset and length
// the trailer names.
struct DiskImageTrailer {
    static constexpr std::size_t size = 512;
    static constexpr std::uint32_t signature = 0x6b6f6c79; // "koly"
    static constexpr std::uint32_t supportedVersion = 4;
    static constexpr std::size_t codeSignatureOffsetField = 296;
    static constexpr std::size_t codeSignatureLengthField = 304;
    // Far above what a disk image's signature needs; a trailer naming more is not believed.
    static constexpr std::uint64_t maximumCodeSignatureBytes = 4 * 1024 * 1024;

    std::array<std::uint8_t, size> bytes{};
    std::uint64_t codeSignatureOffset = 0;
    std::uint64_t codeSignatureLength = 0;

    // Nothing unless the bytes are a trailer of the supported version.
    static std::optional<DiskImageTrailer> parse(std::span<const std::uint8_t> trailer);

    bool isSigned() const { return codeSignatureOffset != 0; }

    // Whether the signature exactly fills the space between its offset and the trailer of an image
    // of that many bytes, within the size limit.
    bool hasConsistentSignatureRange(std::uint64_t imageSize) const;

    // The trailer as its signature covers it: the signature's length reads as zero.
    std::array<std::uint8_t, size> signedForm() const;
};

} // namespace quillmark
