#include "platform/signing/EmbeddedCodeSignature.hpp"

#include "platform/BigEndian.hpp"

namespace quillmark {

namespace {

constexpr std::size_t superBlobHeaderBytes = 12;
constexpr std::size_t indexEntryBytes = 8;
constexpr std::size_t blobHeaderBytes = 8;

} // namespace

std::optional<EmbeddedCodeSignature> EmbeddedCodeSignature::parse(std::span<const std::uint8_t> superBlob) {
    if (superBlob.size() < superBlobHeaderBytes || readBigEndian(superBlob.subspan(0, 4)) != superBlobMagic ||
        readBigEndian(superBlob.subspan(4, 4)) != superBlob.size()) {
        return std::nullopt;
    }
    const std::uint64_t count = readBigEndian(superBlob.subspan(8, 4));
    const std::uint64_t indexEnd = superBlobHeaderBytes + count * indexEntryBytes;
    if (indexEnd > superBlob.size()) {
        return std::nullopt;
    }
    EmbeddedCodeSignature signature;
    for (std::uint64_t entry = 0; entry < count; ++entry) {
        const std::size_t at = superBlobHeaderBytes + static_cast<std::size_t>(entry) * indexEntryBytes;
        const std::uint32_t slot = readBigEndian(superBlob.subspan(at, 4));
        const std::uint64_t offset = readBigEndian(superBlob.subspan(at + 4, 4));
        if (offset < indexEnd || offset + blobHeaderBytes > superBlob.size()) {
            return std::nullopt;
        }
        const std::uint64_t length =
            readBigEndian(superBlob.subspan(static_cast<std::size_t>(offset) + 4, 4));
        if (length < blobHeaderBytes || length > superBlob.size() - offset) {
            return std::nullopt;
        }
        const auto bytes =
            superBlob.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
        if (!signature.blobs.emplace(slot, std::vector<std::uint8_t>(bytes.begin(), bytes.end())).second) {
            return std::nullopt;
        }
    }
    return signature;
}

std::optional<std::span<const std::uint8_t>> EmbeddedCodeSignature::blob(std::uint32_t slot) const {
    const auto found = blobs.find(slot);
    if (found == blobs.end()) {
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(found->second);
}

std::optional<std::span<const std::uint8_t>> EmbeddedCodeSignature::cmsSignature() const {
    const auto wrapper = blob(signatureSlot);
    if (!wrapper || readBigEndian(wrapper->subspan(0, 4)) != blobWrapperMagic) {
        return std::nullopt;
    }
    return wrapper->subspan(blobHeaderBytes);
}

} // namespace quillmark
