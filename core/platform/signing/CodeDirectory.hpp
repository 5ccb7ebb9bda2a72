#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quillmark {

// A code directory (magic 0xfade0c02): the hashes of the signed code, page by page, and of the
// special components (slot -1 and below: requirements, the representation's own data, ...).
// Versions 0x20001 to 0x2FFFF are read; a scatter vector is not supported. A view into the bytes
// given to parse, which must outlive it.
struct CodeDirectory {
    static constexpr std::uint32_t magic = 0xfade0c02;
    static constexpr std::uint8_t sha256HashType = 2;
    // The special slot of data the representation itself supplies (a disk image: its trailer).
    static constexpr std::uint32_t representationSpecificSlot = 6;

    std::span<const std::uint8_t> bytes;
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    std::string identifier;
    std::optional<std::string> teamIdentifier;
    std::uint64_t codeLimit = 0;
    std::uint8_t hashSize = 0;
    std::uint8_t hashType = 0;
    // log2 of the page size; 0 means the whole code is one page.
    std::uint8_t pageSizeShift = 0;
    std::uint32_t specialSlotCount = 0;
    std::uint32_t codeSlotCount = 0;

    // Nothing unless the bytes are exactly one well-formed code directory whose strings and hash
    // slots lie inside it.
    static std::optional<CodeDirectory> parse(std::span<const std::uint8_t> blob);

    // The hash of code page `index` (below codeSlotCount), and of special slot `slot` (1 to
    // specialSlotCount).
    std::span<const std::uint8_t> codeSlotHash(std::uint32_t index) const;
    std::span<const std::uint8_t> specialSlotHash(std::uint32_t slot) const;

private:
    std::uint64_t m_hashOffset = 0;
};

} // namespace quillmark
