#include "platform/signing/EmbeddedCodeSignature.hpp"

#include "platform/BigEndian.hpp"

namespace quillmark {

namespace {

constexpr std::size_t superBlobHeaderBytes = 12;
constexpr std::size_t indexEntryBytes = 8;
constexpr std::size_t blobHeaderBytes = 8;

std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(readBigEndian(bytes.subspan(at, 4)));
}

} // namespace

std::optional<EmbeddedCodeSignature> EmbeddedCodeSignature::parse(std::span<const std::uint8_t> superBlob) {
    if (superBlob.size() < superBlobHeaderBytes || read32(superBlob, 0) != superBlobMagic ||
        read32(superBlob, 4) != superBlob.size()) {
        return std::nullopt;
    }
    // The count is checked before anything it counts is read.
    const std::size_t count = read32(superBlob, 8);
    if (count < slots.size() - 1 || count > slots.size()) {
        return std::nullopt;
    }
    const std::size_t indexEnd = superBlobHeaderBytes + count * indexEntryBytes;
    if (indexEnd > superBlob.size()) {
        return std::nullopt;
    }
    std::array<std::span<const std::uint8_t>, slots.size()> blobs;
    std::size_t next = indexEnd;
    for (std::size_t entry = 0; entry < count; ++entry) {
        const std::size_t at = superBlobHeaderBytes + entry * indexEntryBytes;
        if (read32(superBlob, at) != slots[entry] || read32(superBlob, at + 4) != next ||
            superBlob.size() - next < blobHeaderBytes) {
            return std::nullopt;
        }
        const std::size_t length = read32(superBlob, next + 4);
        if (length < blobHeaderBytes || length > superBlob.size() - next) {
            return std::nullopt;
        }
        blobs[entry] = superBlob.subspan(next, length);
        next += length;
    }
    if (next != superBlob.size()) {
        return std::nullopt;
    }
    EmbeddedCodeSignature signature;
    signature.codeDirectory = blobs[0];
    signature.requirements = blobs[1];
    const auto wrapper = blobs[2];
    if (read32(signature.requirements, 0) != requirementsMagic || read32(wrapper, 0) != blobWrapperMagic ||
        wrapper.size() == blobHeaderBytes) {
        return std::nullopt;
    }
    signature.cmsSignature = wrapper.subspan(blobHeaderBytes);
    if (count == slots.size()) {
        if (blobs[3].size() > maximumTicketBytes) {
            return std::nullopt;
        }
        signature.ticket = blobs[3];
    }
    return signature;
}

} // namespace quillmark
