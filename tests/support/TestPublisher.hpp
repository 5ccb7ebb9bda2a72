#pragma once

// A software publisher made at test time: an intermediate authority under a test anchor and a
// code-signing leaf with a team unit, as a publisher's signing identity has them. It signs disk
// images the way a signed UDIF image carries its signature, and executables with a detached CMS
// signature beside them.
//
//     TestCertificateAuthority anchor;
//     TestPublisher publisher(anchor);                     // team "ABCDE12345", both markers
//     auto image = publisher.signedDiskImage(bytes);       // data, superblob, koly trailer
//     publisher.signExecutable(path);                      // writes path + ".p7s"

#include "support/TestCertificateAuthority.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quillmark::testing {

inline constexpr const char* publisherIntermediateMarker = "1.2.840.113635.100.6.2.6";
inline constexpr const char* publisherApplicationMarker = "1.2.840.113635.100.6.1.13";

struct TestPublisherOptions {
    std::string team = "ABCDE12345";
    bool intermediateMarker = true;
    bool leafMarker = true;
};

// One entry of a code-signing superblob's index and the blob it names.
struct SuperBlobEntry {
    std::uint32_t slot = 0;
    std::vector<std::uint8_t> blob;
    // Bytes left before the blob that no entry names.
    std::size_t gapBefore = 0;
    // Names the blob of an earlier entry instead of one of its own.
    std::optional<std::size_t> sameBlobAs;

    SuperBlobEntry() = default;
    SuperBlobEntry(std::uint32_t inSlot, std::vector<std::uint8_t> named)
        : slot(inSlot), blob(std::move(named)) {}
    // An entry in the slot naming the blob of earlier entry `entry`.
    static SuperBlobEntry naming(std::uint32_t inSlot, std::size_t entry) {
        SuperBlobEntry result;
        result.slot = inSlot;
        result.sameBlobAs = entry;
        return result;
    }
};

// The signed pieces of a disk image's signature before they are laid out: any layout of them still
// carries a valid CMS signature over a code directory that matches the data, the requirements and
// the trailer.
struct DiskImageSignatureParts {
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> codeDirectory;
    std::vector<std::uint8_t> requirements;
    std::vector<std::uint8_t> cms; // DER

    // The signing tool's layout: code directory (slot 0), requirements (2), CMS signature in its
    // wrapper (0x10000).
    std::vector<SuperBlobEntry> entries() const;
    // The data, the superblob of entries() and the trailer.
    std::vector<std::uint8_t> image() const;
};

class TestPublisher {
public:
    explicit TestPublisher(const TestCertificateAuthority& anchor, TestPublisherOptions options = {});

    // A detached CMS signature (DER) over the content, carrying the intermediate's certificate.
    std::vector<std::uint8_t> signDetached(std::span<const std::uint8_t> content) const;

    // The data followed by a code-signing superblob (SHA-256 code directory in 4 KiB pages with
    // the requirements in special slot 2 and the trailer in slot 6, empty requirements, CMS
    // signature) and the koly trailer that names it.
    std::vector<std::uint8_t> signedDiskImage(std::span<const std::uint8_t> data) const;
    // Its pieces, with a code directory of that many special slots.
    DiskImageSignatureParts signatureParts(std::span<const std::uint8_t> data,
                                           std::uint32_t specialSlots = 7) const;

    // Writes the detached signature of the file's bytes to <file>.p7s.
    void signExecutable(const std::filesystem::path& file) const;

private:
    TestCertificateAuthority m_intermediate;
    TestServerCredentials m_leaf;
    std::string m_team;
};

// A blob wrapper (0xfade0b01) around the bytes.
std::vector<std::uint8_t> blobWrapper(std::span<const std::uint8_t> content);

// The data, a superblob whose index lists the entries (each blob written after the index in entry
// order) and `paddingAfter` zero bytes, and the trailer naming both as the signature.
std::vector<std::uint8_t> diskImage(std::span<const std::uint8_t> data,
                                    const std::vector<SuperBlobEntry>& entries, std::size_t paddingAfter = 0);

// A small image whose signature of about that many bytes is an index of signatureBytes / 16
// entries, each in a slot of its own, all naming one blob that fills the rest.
std::vector<std::uint8_t> manyEntriesOneBlobDiskImage(std::size_t signatureBytes);

// The data followed by a koly trailer that names no signature.
std::vector<std::uint8_t> unsignedDiskImage(std::span<const std::uint8_t> data);

// Offsets into a trailer, for tests that make it lie.
inline constexpr std::size_t trailerCodeSignatureOffsetField = 296;
inline constexpr std::size_t trailerCodeSignatureLengthField = 304;

void writeBigEndian64(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value);

} // namespace quillmark::testing
