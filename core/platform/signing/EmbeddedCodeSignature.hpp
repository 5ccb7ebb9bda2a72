#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quillmark {

// The code-signing superblob of a signed disk image (magic 0xfade0cc0), in the one layout the
// signing tool writes for it: an index of the code directory (slot 0), the requirement set (slot 2)
// and the CMS signature (slot 0x10000, a 0xfade0b01 wrapper), and, once the image has been stapled,
// a notarisation ticket (slot 0x10002) of at most 64 KiB; the blobs follow the index back to back,
// in that order, up to the superblob's end. Anything else (another slot, a slot twice, another
// order, a gap, an overlap, bytes after the last blob) is not a signature we read, so every byte of
// it is accounted for.
//
// The parts are views into the bytes given to parse, which must outlive them.
struct EmbeddedCodeSignature {
    static constexpr std::uint32_t superBlobMagic = 0xfade0cc0;
    static constexpr std::uint32_t requirementsMagic = 0xfade0c01;
    static constexpr std::uint32_t blobWrapperMagic = 0xfade0b01;
    static constexpr std::uint32_t codeDirectorySlot = 0;
    static constexpr std::uint32_t requirementsSlot = 2;
    static constexpr std::uint32_t signatureSlot = 0x10000;
    static constexpr std::uint32_t ticketSlot = 0x10002;
    // The slots in index order; the last is optional.
    static constexpr std::array<std::uint32_t, 4> slots = {codeDirectorySlot, requirementsSlot, signatureSlot,
                                                           ticketSlot};
    static constexpr std::size_t maximumTicketBytes = 64 * 1024;

    // Each whole, with its magic and length.
    std::span<const std::uint8_t> codeDirectory;
    std::span<const std::uint8_t> requirements;
    std::optional<std::span<const std::uint8_t>> ticket;
    // The DER bytes inside the wrapper (whether they are one CMS object is for its reader to say).
    std::span<const std::uint8_t> cmsSignature;

    // Nothing unless the bytes are exactly one superblob of that layout. Reads only the header, the
    // index and each blob's header.
    static std::optional<EmbeddedCodeSignature> parse(std::span<const std::uint8_t> superBlob);
};

} // namespace quillmark
