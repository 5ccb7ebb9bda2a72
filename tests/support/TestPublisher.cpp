/*
 * Builds signed and unsigned disk images as byte vectors, and detached CMS signatures for
 * executables. Signing runs in a fixed order: the trailer as it reads before signing and the
 * requirements are hashed into a code directory, and the CMS signature is then made over that
 * directory. Layout is a separate step, where diskImage() places the finished blobs behind an
 * index and appends a trailer that points at them. Because the signature covers neither the index
 * nor the final trailer's length field, tests can rearrange the superblob without signing again.
 * Integers in these structures are written big-endian, through the append and write helpers.
 */
#include "support/TestPublisher.hpp"

#include "platform/Sha256.hpp"

#include <array>
#include <fstream>
#include <memory>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <stdexcept>

namespace quillmark::testing {

namespace {

constexpr std::size_t trailerBytes = 512;
// The page size as a power of two, since the code directory stores the exponent in one byte: 1 <<
// 12 is 4096.
constexpr std::uint32_t pageShift = 12;

// Turns a failed step into an exception, so that a test stops there instead of going on with a
// malformed image.
void require(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(std::string("Test publisher: ") + what);
    }
}

void append32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    // The counter is signed because it has to drop below zero to end the loop. The value 0x20400
    // comes out as 00 02 04 00.
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void append64(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
    append32(bytes, static_cast<std::uint32_t>(value >> 32));
    append32(bytes, static_cast<std::uint32_t>(value));
}

// Overwrites four bytes in place and never grows the vector, so it must already hold offset + 4
// bytes. It fills in fields whose value is known only after later bytes are laid out.
void write32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// A version 4 trailer for `dataLength` bytes of data, naming the signature's place.
std::vector<std::uint8_t> trailer(std::uint64_t dataLength, std::uint64_t signatureOffset,
                                  std::uint64_t signatureLength) {
    // Starts from zeros, so a field not set below reads as zero. The same function makes the
    // trailer that gets hashed and the one that ends the image, which keeps the two equal except
    // for the signature length.
    std::vector<std::uint8_t> bytes(trailerBytes, 0);
    write32(bytes, 0, 0x6b6f6c79); // "koly"
    write32(bytes, 4, 4);
    write32(bytes, 8, static_cast<std::uint32_t>(trailerBytes));
    write32(bytes, 12, 1);
    writeBigEndian64(bytes, 32, dataLength); // data fork length
    write32(bytes, 56, 1);                   // segment 1 of 1
    write32(bytes, 60, 1);
    writeBigEndian64(bytes, trailerCodeSignatureOffsetField, signatureOffset);
    writeBigEndian64(bytes, trailerCodeSignatureLengthField, signatureLength);
    write32(bytes, 488, 1);                                 // image variant
    // Rounds up to whole 512-byte sectors: 1 byte gives 1 sector, 38912 bytes give 76.
    writeBigEndian64(bytes, 492, (dataLength + 511) / 512); // sectors
    return bytes;
}

// Lays out an 88-byte header, the two zero-terminated names, the special slots and then the page
// hashes. Offsets are computed first, because the header holds them before the parts they point to
// are written.
std::vector<std::uint8_t> codeDirectory(std::span<const std::uint8_t> data,
                                        std::span<const std::uint8_t> requirements,
                                        std::span<const std::uint8_t> signedTrailer, const std::string& team,
                                        std::uint32_t specialSlots) {
    constexpr std::uint32_t hashSize = 32;
    constexpr std::uint32_t headerSize = 88; // version 0x20400
    const std::string identifier = "Quillmark";
    const std::uint32_t pageSize = 1u << pageShift;
    // Rounds up so that a partial last page gets a slot: 38912 bytes are 9.5 pages and take 10
    // slots, while empty data takes none.
    const auto codeSlots = static_cast<std::uint32_t>((data.size() + pageSize - 1) / pageSize);
    const std::uint32_t identifierOffset = headerSize;
    const std::uint32_t teamOffset = identifierOffset + static_cast<std::uint32_t>(identifier.size()) + 1;
    // Points at the first code hash, not at the special slots, which are found by counting back
    // from here. With team "ABCDE12345" and 7 special slots it is 98 + 11 + 224 = 333, so slot 2
    // starts at 333 - 64 = 269.
    const std::uint32_t hashOffset =
        teamOffset + static_cast<std::uint32_t>(team.size()) + 1 + specialSlots * hashSize;
    const std::uint32_t length = hashOffset + codeSlots * hashSize;

    std::vector<std::uint8_t> blob;
    append32(blob, 0xfade0c02);
    append32(blob, length);
    append32(blob, 0x20400);
    append32(blob, 0); // flags
    append32(blob, hashOffset);
    append32(blob, identifierOffset);
    append32(blob, specialSlots);
    append32(blob, codeSlots);
    append32(blob, static_cast<std::uint32_t>(data.size())); // code limit
    blob.push_back(hashSize);
    blob.push_back(2); // SHA-256
    blob.push_back(0);
    blob.push_back(static_cast<std::uint8_t>(pageShift));
    append32(blob, 0); // spare
    append32(blob, 0); // scatter
    append32(blob, teamOffset);
    append32(blob, 0); // spare
    append64(blob, 0); // 64-bit code limit
    append64(blob, 0); // executable segment
    append64(blob, 0);
    append64(blob, 0);
    blob.insert(blob.end(), identifier.begin(), identifier.end());
    blob.push_back(0);
    blob.insert(blob.end(), team.begin(), team.end());
    blob.push_back(0);
    // Special slots, from the highest down to slot 1 just before the code hashes.
    for (std::uint32_t slot = specialSlots; slot >= 1; --slot) {
        // A slot without content of its own keeps this all-zero digest. With fewer than 6 special
        // slots the trailer is not covered by the signature, and with fewer than 2 neither are the
        // requirements.
        Sha256::Digest hash{};
        if (slot == 6) {
            hash = Sha256::of(signedTrailer);
        } else if (slot == 2) {
            hash = Sha256::of(requirements);
        }
        blob.insert(blob.end(), hash.begin(), hash.end());
    }
    for (std::uint32_t page = 0; page < codeSlots; ++page) {
        // The last page is hashed at its real length, without padding: for 38912 bytes, page 9
        // covers just the final 2048.
        const auto hash = Sha256::of(
            data.subspan(page * pageSize, std::min<std::size_t>(pageSize, data.size() - page * pageSize)));
        blob.insert(blob.end(), hash.begin(), hash.end());
    }
    // Catches a header field added or dropped without changing headerSize, which would shift the
    // offsets already written.
    require(blob.size() == length, "code directory length");
    return blob;
}

} // namespace

void writeBigEndian64(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value) {
    write32(bytes, offset, static_cast<std::uint32_t>(value >> 32));
    write32(bytes, offset + 4, static_cast<std::uint32_t>(value));
}

// The leaf is issued by m_intermediate, so that member must stay declared before m_leaf. The team
// goes both into the leaf's subject unit and into the code directories, so the two agree.
// Switching a marker off still yields a properly signed chain, which merely lacks that extension.
TestPublisher::TestPublisher(const TestCertificateAuthority& anchor, TestPublisherOptions options)
    : m_intermediate("Quillmark Test Publisher Authority", anchor,
                     options.intermediateMarker
                         ? std::vector<TestCertificateExtension>{{publisherIntermediateMarker, false}}
                         : std::vector<TestCertificateExtension>{}),
      m_leaf(m_intermediate.issueCodeSigningCredentials(
          "Quillmark Test Publisher", options.team,
          options.leafMarker ? std::vector<TestCertificateExtension>{{publisherApplicationMarker, true}}
                             : std::vector<TestCertificateExtension>{})),
      m_team(options.team) {}

std::vector<std::uint8_t> TestPublisher::signDetached(std::span<const std::uint8_t> content) const {
    // A memory BIO reads the caller's bytes without copying them, so the content must stay alive
    // until CMS_sign returns.
    std::unique_ptr<BIO, decltype(&BIO_free)> input(
        BIO_new_mem_buf(content.data(), static_cast<int>(content.size())), BIO_free);
    // Carries the intermediate so that a verifier holding just the anchor can build the chain;
    // CMS_sign adds the leaf itself. Pushing takes no reference, and the certificate still belongs
    // to m_intermediate.
    STACK_OF(X509)* carried = sk_X509_new_null();
    require(input && carried && sk_X509_push(carried, m_intermediate.credentials().certificate.get()) > 0,
            "allocation");
    // CMS_BINARY prevents line-ending translation, which would change the bytes being signed.
    // CMS_DETACHED leaves the content out of the result.
    CMS_ContentInfo* cms = CMS_sign(m_leaf.certificate.get(), m_leaf.privateKey.get(), carried, input.get(),
                                    CMS_BINARY | CMS_DETACHED);
    // Frees the stack but not the certificate in it, and does so before the check so that a failed
    // signing does not leak it.
    sk_X509_free(carried);
    require(cms != nullptr, "signing failed");
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself, hence the OPENSSL_free
    // below.
    const int length = i2d_CMS_ContentInfo(cms, &der);
    CMS_ContentInfo_free(cms);
    require(length > 0, "encoding failed");
    std::vector<std::uint8_t> result(der, der + length);
    OPENSSL_free(der);
    return result;
}

DiskImageSignatureParts TestPublisher::signatureParts(std::span<const std::uint8_t> data,
                                                      std::uint32_t specialSlots) const {
    // Signed over the trailer as it reads before signing: the signature placed at the end of the
    // data, its length zero. So the parts stay valid however the superblob is laid out.
    const auto signedTrailer = trailer(data.size(), data.size(), 0);
    DiskImageSignatureParts parts;
    parts.data.assign(data.begin(), data.end());
    // An empty requirement set: magic, total length 12 and a count of zero. It has to be complete
    // before the code directory, which hashes it, just as the directory has to be complete before
    // it is signed.
    append32(parts.requirements, 0xfade0c01);
    append32(parts.requirements, 12);
    append32(parts.requirements, 0);
    parts.codeDirectory = codeDirectory(data, parts.requirements, signedTrailer, m_team, specialSlots);
    parts.cms = signDetached(parts.codeDirectory);
    return parts;
}

std::vector<SuperBlobEntry> DiskImageSignatureParts::entries() const {
    return {{0, codeDirectory}, {2, requirements}, {0x10000, blobWrapper(cms)}};
}

std::vector<std::uint8_t> DiskImageSignatureParts::image() const {
    return diskImage(data, entries());
}

std::vector<std::uint8_t> TestPublisher::signedDiskImage(std::span<const std::uint8_t> data) const {
    return signatureParts(data).image();
}

void TestPublisher::signExecutable(const std::filesystem::path& file) const {
    std::ifstream input(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)),
                                          std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set and is neither good nor at its end, so
    // this throws instead of signing empty content.
    require(input.good() || input.eof(), "reading the executable");
    const auto signature = signDetached(bytes);
    std::ofstream output(file.string() + ".p7s", std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(signature.data()),
                 static_cast<std::streamsize>(signature.size()));
    require(output.good(), "writing the signature");
}

std::vector<std::uint8_t> blobWrapper(std::span<const std::uint8_t> content) {
    std::vector<std::uint8_t> blob;
    append32(blob, 0xfade0b01);
    // The length counts the 8-byte header too, so 300 bytes of content give 308.
    append32(blob, static_cast<std::uint32_t>(8 + content.size()));
    blob.insert(blob.end(), content.begin(), content.end());
    return blob;
}

std::vector<std::uint8_t> diskImage(std::span<const std::uint8_t> data,
                                    const std::vector<SuperBlobEntry>& entries, std::size_t paddingAfter) {
    std::vector<std::uint8_t> superBlob;
    append32(superBlob, 0xfade0cc0);
    append32(superBlob, 0); // length, below
    append32(superBlob, static_cast<std::uint32_t>(entries.size()));
    const std::size_t indexStart = superBlob.size();
    // Reserves 8 bytes per entry, a slot and an offset, so that blobs can be appended while the
    // index is filled in. With three entries the first blob starts at 12 + 24 = 36.
    superBlob.resize(indexStart + 8 * entries.size());
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (entry.sameBlobAs) {
            require(*entry.sameBlobAs < i, "an entry can only name an earlier entry's blob");
            // Reuses the recorded offset and writes no bytes; the entry's own blob and gap are
            // ignored. The named entry may itself share a blob, since each entry records an
            // offset.
            offsets.push_back(offsets[*entry.sameBlobAs]);
        } else {
            superBlob.resize(superBlob.size() + entry.gapBefore, 0);
            offsets.push_back(static_cast<std::uint32_t>(superBlob.size()));
            superBlob.insert(superBlob.end(), entry.blob.begin(), entry.blob.end());
        }
        write32(superBlob, indexStart + 8 * i, entry.slot);
        write32(superBlob, indexStart + 8 * i + 4, offsets.back());
    }
    // Padding is left out of the superblob's own length but counted in the trailer's signature
    // length below, so the two differ by paddingAfter.
    write32(superBlob, 4, static_cast<std::uint32_t>(superBlob.size()));

    std::vector<std::uint8_t> image(data.begin(), data.end());
    image.insert(image.end(), superBlob.begin(), superBlob.end());
    image.resize(image.size() + paddingAfter, 0);
    const auto finalTrailer = trailer(data.size(), data.size(), superBlob.size() + paddingAfter);
    image.insert(image.end(), finalTrailer.begin(), finalTrailer.end());
    return image;
}

std::vector<std::uint8_t> manyEntriesOneBlobDiskImage(std::size_t signatureBytes) {
    // Half the signature is the index, half the one blob every entry names, each in a slot of its
    // own: a reader that copies each entry's blob copies signatureBytes² / 32 bytes.
    const std::size_t count = signatureBytes / 16;
    // Keeps the unsigned subtraction below from wrapping around. The smallest size accepted is 36:
    // two entries and an empty wrapper.
    require(count >= 2 && signatureBytes >= 12 + 8 * count + 8, "too small a signature");
    std::vector<SuperBlobEntry> entries(count);
    // Sized so that the total comes out exact: 262144 bytes give 16384 entries, a 131072-byte
    // index and a 131060-byte blob, which with the 12-byte header is 262144 again.
    entries[0] = {0x10000, blobWrapper(std::vector<std::uint8_t>(signatureBytes - 12 - 8 * count - 8, 0))};
    for (std::size_t i = 1; i < count; ++i) {
        entries[i] = SuperBlobEntry::naming(static_cast<std::uint32_t>(0x10000 + i), 0);
    }
    return diskImage(std::vector<std::uint8_t>(4096, 0x5a), entries);
}

std::vector<std::uint8_t> unsignedDiskImage(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> image(data.begin(), data.end());
    const auto unsignedTrailer = trailer(data.size(), 0, 0);
    image.insert(image.end(), unsignedTrailer.begin(), unsignedTrailer.end());
    return image;
}

} // namespace quillmark::testing
