#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace quillmark {

// A code-signing superblob (magic 0xfade0cc0): an index of typed blobs, each with its own magic
// and length. A signature holds the code directory (slot 0), usually the requirements (slot 2),
// and the CMS signature over the code directory (slot 0x10000, wrapped in a 0xfade0b01 blob).
struct EmbeddedCodeSignature {
    static constexpr std::uint32_t superBlobMagic = 0xfade0cc0;
    static constexpr std::uint32_t blobWrapperMagic = 0xfade0b01;
    static constexpr std::uint32_t codeDirectorySlot = 0;
    static constexpr std::uint32_t requirementsSlot = 2;
    static constexpr std::uint32_t signatureSlot = 0x10000;

    // Every blob by its slot, whole (with its magic and length).
    std::map<std::uint32_t, std::vector<std::uint8_t>> blobs;

    // Nothing unless the bytes are exactly one well-formed superblob: every index entry points
    // past the index, every blob fits inside, and no slot appears twice.
    static std::optional<EmbeddedCodeSignature> parse(std::span<const std::uint8_t> superBlob);

    // The blob in that slot, whole; nothing when absent.
    std::optional<std::span<const std::uint8_t>> blob(std::uint32_t slot) const;

    // The DER bytes of the CMS signature; nothing when absent or not a blob wrapper.
    std::optional<std::span<const std::uint8_t>> cmsSignature() const;
};

} // namespace quillmark
