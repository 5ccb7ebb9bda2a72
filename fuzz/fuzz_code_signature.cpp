// Feeds arbitrary bytes through the whole check of a signed disk image (DiskImageSignature::verify,
// against the anchor the seeds were signed under) and through each of its parsers on its own: the
// koly trailer, the code-signing superblob, the code directory and the requirement text. Any crash,
// sanitizer report or broken invariant is a finding. Inputs of a few MiB are meant: the trailer
// allows a signature of up to 4 MiB.

#include "platform/signing/CodeDirectory.hpp"
#include "platform/signing/CodeSignatureError.hpp"
#include "platform/signing/CodeSigningRequirement.hpp"
#include "platform/signing/DiskImageSignature.hpp"
#include "platform/signing/DiskImageTrailer.hpp"
#include "platform/signing/EmbeddedCodeSignature.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using namespace quillmark;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool isInside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void readCodeDirectory(std::span<const std::uint8_t> blob) {
    const auto directory = CodeDirectory::parse(blob);
    if (!directory) {
        return;
    }
    require(directory->bytes.data() == blob.data() && directory->bytes.size() == blob.size());
    std::uint64_t sum = 0;
    for (std::uint32_t slot = 1; slot <= directory->specialSlotCount; ++slot) {
        const auto hash = directory->specialSlotHash(slot);
        require(hash.size() == directory->hashSize && isInside(hash, blob));
        sum += hash.front();
    }
    for (std::uint32_t index = 0; index < directory->codeSlotCount; ++index) {
        const auto hash = directory->codeSlotHash(index);
        require(hash.size() == directory->hashSize && isInside(hash, blob));
        sum += hash.back();
    }
    (void)sum;
}

void readSuperBlob(std::span<const std::uint8_t> bytes) {
    const auto signature = EmbeddedCodeSignature::parse(bytes);
    if (!signature) {
        return;
    }
    // The parts lie back to back inside the superblob and account for all of it.
    std::size_t covered = 12 + 8 * (signature->ticket ? 4 : 3) + signature->codeDirectory.size() +
                          signature->requirements.size() + signature->cmsSignature.size() + 8;
    require(isInside(signature->codeDirectory, bytes) && isInside(signature->requirements, bytes) &&
            isInside(signature->cmsSignature, bytes));
    if (signature->ticket) {
        require(isInside(*signature->ticket, bytes) &&
                signature->ticket->size() <= EmbeddedCodeSignature::maximumTicketBytes);
        covered += signature->ticket->size();
    }
    require(covered == bytes.size());
    readCodeDirectory(signature->codeDirectory);
}

// The anchor of the seeds, and one file the whole check reads each input from.
struct Setting {
    std::string anchorsPEM;
    std::string imagePath;
    int fd = -1;

    Setting() {
        std::ifstream anchors(QUILLMARK_FUZZ_ANCHORS_PEM, std::ios::binary);
        anchorsPEM.assign(std::istreambuf_iterator<char>(anchors), std::istreambuf_iterator<char>());
        require(!anchorsPEM.empty());
        const char* folder = std::getenv("TMPDIR");
        std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                           "/fuzz_code_signature.XXXXXX";
        fd = ::mkstemp(path.data());
        require(fd >= 0);
        imagePath = path;
    }
    ~Setting() {
        ::close(fd);
        ::unlink(imagePath.c_str());
    }
};

void verifyAsAFile(std::span<const std::uint8_t> bytes) {
    static Setting setting;
    require(::ftruncate(setting.fd, 0) == 0);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::pwrite(setting.fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        require(count > 0);
        written += static_cast<std::size_t>(count);
    }
    try {
        const auto signature = DiskImageSignature::verify(setting.imagePath, setting.anchorsPEM);
        require(signature.signer.size() > 0);
    } catch (const CodeSignatureError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    verifyAsAFile(bytes);
    // As a whole image: the trailer, and the signature it names.
    if (size >= DiskImageTrailer::size) {
        const auto trailer = DiskImageTrailer::parse(bytes.last(DiskImageTrailer::size));
        if (trailer && trailer->hasConsistentSignatureRange(size)) {
            require(trailer->codeSignatureOffset + trailer->codeSignatureLength + DiskImageTrailer::size ==
                    size);
            readSuperBlob(bytes.subspan(static_cast<std::size_t>(trailer->codeSignatureOffset),
                                        static_cast<std::size_t>(trailer->codeSignatureLength)));
        }
    }
    // As the blobs themselves.
    readSuperBlob(bytes);
    readCodeDirectory(bytes);
    (void)CodeSigningRequirement::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
