// Feeds arbitrary bytes through the parsing of a signed disk image: the koly trailer and its
// signature range, the code-signing superblob, the code directory and its hash slots, and the
// requirement text. Any crash, sanitizer report or broken invariant is a finding.

#include "platform/signing/CodeDirectory.hpp"
#include "platform/signing/CodeSigningRequirement.hpp"
#include "platform/signing/DiskImageTrailer.hpp"
#include "platform/signing/EmbeddedCodeSignature.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

using namespace quillmark;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void readCodeDirectory(std::span<const std::uint8_t> blob) {
    const auto directory = CodeDirectory::parse(blob);
    if (!directory) {
        return;
    }
    require(directory->bytes.size() == blob.size());
    std::uint64_t sum = 0;
    for (std::uint32_t slot = 1; slot <= directory->specialSlotCount; ++slot) {
        const auto hash = directory->specialSlotHash(slot);
        require(hash.size() == directory->hashSize);
        sum += hash.front();
    }
    for (std::uint32_t index = 0; index < directory->codeSlotCount; ++index) {
        const auto hash = directory->codeSlotHash(index);
        require(hash.size() == directory->hashSize);
        sum += hash.back();
    }
    (void)sum;
}

void readSuperBlob(std::span<const std::uint8_t> bytes) {
    const auto signature = EmbeddedCodeSignature::parse(bytes);
    if (!signature) {
        return;
    }
    for (const auto& [slot, blob] : signature->blobs) {
        require(blob.size() >= 8 && blob.size() <= bytes.size());
    }
    if (const auto directory = signature->blob(EmbeddedCodeSignature::codeDirectorySlot)) {
        readCodeDirectory(*directory);
    }
    if (const auto cms = signature->cmsSignature()) {
        require(cms->size() + 8 <= bytes.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    // As a whole image: the trailer, and the signature it names.
    if (size >= DiskImageTrailer::size) {
        const auto trailer = DiskImageTrailer::parse(bytes.last(DiskImageTrailer::size));
        if (trailer && trailer->hasConsistentSignatureRange(size)) {
            require(trailer->codeSignatureOffset + trailer->codeSignatureLength + DiskImageTrailer::size ==
                    size);
            readSuperBlob(bytes.subspan(static_cast<std::size_t>(trailer->codeSignatureOffset),
                                        static_cast<std::size_t>(trailer->codeSignatureLength)));
            const auto form = trailer->signedForm();
            require(form.size() == DiskImageTrailer::size);
        }
    }
    // As the blobs themselves.
    readSuperBlob(bytes);
    readCodeDirectory(bytes);
    (void)CodeSigningRequirement::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
