#include "platform/signing/DiskImageSignature.hpp"

#include "platform/OwnedFileDescriptor.hpp"
#include "platform/Sha256.hpp"
#include "platform/signing/CodeDirectory.hpp"
#include "platform/signing/CodeSignatureError.hpp"
#include "platform/signing/DiskImageTrailer.hpp"
#include "platform/signing/EmbeddedCodeSignature.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace quillmark {

namespace {

constexpr std::size_t readBytes = 1'048'576;

[[noreturn]] void fail(const std::string& what) {
    throw CodeSignatureError(what);
}

void readExactly(int fd, std::uint8_t* into, std::size_t count, std::uint64_t offset) {
    while (count > 0) {
        const ssize_t read = ::pread(fd, into, count, static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            fail("the image cannot be read");
        }
        into += read;
        count -= static_cast<std::size_t>(read);
        offset += static_cast<std::uint64_t>(read);
    }
}

bool hashEquals(std::span<const std::uint8_t> expected, const Sha256::Digest& actual) {
    return std::equal(expected.begin(), expected.end(), actual.begin(), actual.end());
}

bool isZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::uint64_t expectedCodeSlots(std::uint64_t codeLimit, std::uint8_t pageSizeShift) {
    if (codeLimit == 0) {
        return 0;
    }
    if (pageSizeShift == 0) {
        return 1;
    }
    const std::uint64_t page = std::uint64_t{1} << pageSizeShift;
    return (codeLimit + page - 1) / page;
}

void checkCodePages(int fd, const CodeDirectory& directory) {
    const std::uint64_t page =
        directory.pageSizeShift == 0 ? directory.codeLimit : std::uint64_t{1} << directory.pageSizeShift;
    std::vector<std::uint8_t> buffer(readBytes);
    std::uint64_t offset = 0;
    for (std::uint32_t slot = 0; slot < directory.codeSlotCount; ++slot) {
        const std::uint64_t end = std::min(offset + page, directory.codeLimit);
        Sha256 hash;
        while (offset < end) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - offset));
            readExactly(fd, buffer.data(), count, offset);
            hash.add(std::span(buffer.data(), count));
            offset += count;
        }
        if (!hashEquals(directory.codeSlotHash(slot), hash.finish())) {
            fail("a code page does not match its hash");
        }
    }
}

// The requirement set and the trailer must both be hashed; every other special slot is empty, as
// no other component exists.
void checkSpecialSlots(const CodeDirectory& directory, const EmbeddedCodeSignature& signature,
                       const DiskImageTrailer& trailer) {
    if (directory.specialSlotCount < CodeDirectory::representationSpecificSlot) {
        fail("the requirements or the trailer are not hashed");
    }
    const auto trailerForm = trailer.signedForm();
    for (std::uint32_t slot = 1; slot <= directory.specialSlotCount; ++slot) {
        const auto expected = directory.specialSlotHash(slot);
        if (slot == EmbeddedCodeSignature::requirementsSlot) {
            if (!hashEquals(expected, Sha256::of(signature.requirements))) {
                fail("the requirements do not match their hash");
            }
        } else if (slot == CodeDirectory::representationSpecificSlot) {
            if (!hashEquals(expected, Sha256::of(trailerForm))) {
                fail("the trailer does not match its hash");
            }
        } else if (!isZero(expected)) {
            fail("a hashed component is missing");
        }
    }
}

} // namespace

DiskImageSignature DiskImageSignature::verify(const std::filesystem::path& image,
                                              const std::string& anchorsPEM) {
    const OwnedFileDescriptor fd(::open(image.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!fd.isOpen() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        fail("the image cannot be opened");
    }
    const auto imageSize = static_cast<std::uint64_t>(status.st_size);
    if (imageSize < DiskImageTrailer::size + 8) {
        fail("the image is too short for a trailer");
    }
    std::array<std::uint8_t, DiskImageTrailer::size> trailerBytes{};
    readExactly(fd.get(), trailerBytes.data(), trailerBytes.size(), imageSize - DiskImageTrailer::size);
    const auto trailer = DiskImageTrailer::parse(trailerBytes);
    if (!trailer) {
        fail("the image has no disk-image trailer");
    }
    if (!trailer->isSigned()) {
        fail("the image is not signed");
    }
    if (!trailer->hasConsistentSignatureRange(imageSize)) {
        fail("the trailer's signature range does not fit the image");
    }
    // One buffer of the signature's bytes; everything parsed from it is a view into it.
    std::vector<std::uint8_t> superBlob(static_cast<std::size_t>(trailer->codeSignatureLength));
    readExactly(fd.get(), superBlob.data(), superBlob.size(), trailer->codeSignatureOffset);
    const auto signature = EmbeddedCodeSignature::parse(superBlob);
    if (!signature) {
        fail("the signature is not in the signing tool's layout");
    }
    auto directory = CodeDirectory::parse(signature->codeDirectory);
    if (!directory) {
        fail("the code directory is malformed");
    }
    if (directory->hashType != CodeDirectory::sha256HashType || directory->hashSize != 32) {
        fail("the code directory does not use SHA-256");
    }
    // The signature covers exactly the data before it, page by page.
    if (directory->codeLimit != trailer->codeSignatureOffset ||
        directory->codeSlotCount != expectedCodeSlots(directory->codeLimit, directory->pageSizeShift)) {
        fail("the code directory does not cover the image's data");
    }
    SigningCertificateChain signer =
        SigningCertificateChain::verifyDetached(signature->cmsSignature, directory->bytes, anchorsPEM);
    checkSpecialSlots(*directory, *signature, *trailer);
    checkCodePages(fd.get(), *directory);
    return DiskImageSignature{std::move(directory->identifier), std::move(directory->teamIdentifier),
                              std::move(signer)};
}

} // namespace quillmark
