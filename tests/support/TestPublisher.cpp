/*
 * Signs bytes as a software publisher would: detached CMS signatures, and disk images with an
 * embedded code signature. For an image, codeDirectory hashes the data pages, the requirements and
 * a trailer, and signDetached signs that directory, so one signature covers them all.
 * signedDiskImage then wraps the parts in a superblob and lays out data, superblob and final
 * trailer in that order. The trailer is built twice, once to be hashed and once to be appended.
 * Numbers in these structures are written most significant byte first.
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
// The page size as a power of two: 1 << 12 is 4096 bytes. The code directory stores the shift, not
// the size.
constexpr std::uint32_t pageShift = 12;

void require(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(std::string("Test publisher: ") + what);
    }
}

// Goes from the top byte down, so 0x20400 is appended as 00 02 04 00.
void append32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void append64(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
    append32(bytes, static_cast<std::uint32_t>(value >> 32));
    append32(bytes, static_cast<std::uint32_t>(value));
}

// Overwrites four bytes in place and never grows the vector, so offset + 4 must not exceed its
// size.
void write32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// A version 4 trailer for `dataLength` bytes of data, naming the signature's place.
std::vector<std::uint8_t> trailer(std::uint64_t dataLength, std::uint64_t signatureOffset,
                                  std::uint64_t signatureLength) {
    // Starts zeroed, so the fields not written below read as zero.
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
    // Rounded up to whole 512-byte sectors: 20,000 bytes give 20,511 / 512 = 40.
    writeBigEndian64(bytes, 492, (dataLength + 511) / 512); // sectors
    return bytes;
}

// Works out every offset first, then appends the fields in exactly that order. A field added or
// resized here needs the same change in headerSize or the offsets.
std::vector<std::uint8_t> codeDirectory(std::span<const std::uint8_t> data,
                                        std::span<const std::uint8_t> requirements,
                                        std::span<const std::uint8_t> signedTrailer,
                                        const std::string& team) {
    constexpr std::uint32_t specialSlots = 7;
    constexpr std::uint32_t hashSize = 32;
    constexpr std::uint32_t headerSize = 88; // version 0x20400
    const std::string identifier = "Quillmark";
    const std::uint32_t pageSize = 1u << pageShift;
    // Rounded up so that a partial last page gets its own hash: 20,000 bytes make 5 pages, the
    // last holding 3,616 bytes. Empty data gives no code slots.
    const auto codeSlots = static_cast<std::uint32_t>((data.size() + pageSize - 1) / pageSize);
    const std::uint32_t identifierOffset = headerSize;
    const std::uint32_t teamOffset = identifierOffset + static_cast<std::uint32_t>(identifier.size()) + 1;
    // Points at the first code hash, past the special slots, so special slot n starts n * 32 bytes
    // before it. With the team "ABCDE12345", teamOffset is 88 + 9 + 1 = 98 and this is 98 + 10 + 1
    // + 224 = 333.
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
    // Covers the data alone, so the superblob and trailer that follow it in the image are outside
    // the page hashes.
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
    // The terminating zero is the + 1 counted in teamOffset.
    blob.push_back(0);
    blob.insert(blob.end(), team.begin(), team.end());
    blob.push_back(0);
    // Special slots, from the highest down to slot 1 just before the code hashes.
    for (std::uint32_t slot = specialSlots; slot >= 1; --slot) {
        // Slots other than 6 and 2 keep this zero digest; they still take up space so that the
        // rest stay at their fixed distance from hashOffset.
        Sha256::Digest hash{};
        if (slot == 6) {
            hash = Sha256::of(signedTrailer);
        } else if (slot == 2) {
            hash = Sha256::of(requirements);
        }
        blob.insert(blob.end(), hash.begin(), hash.end());
    }
    for (std::uint32_t page = 0; page < codeSlots; ++page) {
        // The last page is hashed at its real length, without padding.
        const auto hash = Sha256::of(
            data.subspan(page * pageSize, std::min<std::size_t>(pageSize, data.size() - page * pageSize)));
        blob.insert(blob.end(), hash.begin(), hash.end());
    }
    // Compares the bytes written with the length computed beforehand, which the header already
    // states.
    require(blob.size() == length, "code directory length");
    return blob;
}

} // namespace

void writeBigEndian64(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value) {
    write32(bytes, offset, static_cast<std::uint32_t>(value >> 32));
    write32(bytes, offset + 4, static_cast<std::uint32_t>(value));
}

// The intermediate is declared before the leaf in the class and so exists when it issues the leaf.
// A marker that is switched off leaves its certificate without that extension. The team becomes
// the leaf's OU and is also kept for the code directory, so the two agree.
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
    // The BIO reads the caller's bytes without copying them, so `content` has to stay valid until
    // CMS_sign returns.
    std::unique_ptr<BIO, decltype(&BIO_free)> input(
        BIO_new_mem_buf(content.data(), static_cast<int>(content.size())), BIO_free);
    STACK_OF(X509)* carried = sk_X509_new_null();
    require(input && carried && sk_X509_push(carried, m_intermediate.credentials().certificate.get()) > 0,
            "allocation");
    // CMS_BINARY keeps line endings from being translated, so the exact bytes are signed;
    // CMS_DETACHED leaves the content out of the result. The leaf's certificate is included by
    // default and the intermediate through `carried`, so a verifier needs only the anchor.
    CMS_ContentInfo* cms = CMS_sign(m_leaf.certificate.get(), m_leaf.privateKey.get(), carried, input.get(),
                                    CMS_BINARY | CMS_DETACHED);
    // Frees the stack but not the certificate in it, which m_intermediate still owns.
    sk_X509_free(carried);
    require(cms != nullptr, "signing failed");
    unsigned char* der = nullptr;
    // Given a null pointer, the encoder allocates the buffer itself, which is why OPENSSL_free
    // releases it.
    const int length = i2d_CMS_ContentInfo(cms, &der);
    CMS_ContentInfo_free(cms);
    require(length > 0, "encoding failed");
    std::vector<std::uint8_t> result(der, der + length);
    OPENSSL_free(der);
    return result;
}

std::vector<std::uint8_t> TestPublisher::signedDiskImage(std::span<const std::uint8_t> data) const {
    // Signed over the trailer as it reads before signing: the signature placed at the end of the
    // data, its length zero.
    const auto signedTrailer = trailer(data.size(), data.size(), 0);
    std::vector<std::uint8_t> requirements;
    append32(requirements, 0xfade0c01);
    // The length counts all three words of this blob, 12 bytes, and the zero after it says that no
    // requirements follow.
    append32(requirements, 12);
    append32(requirements, 0);
    const auto directory = codeDirectory(data, requirements, signedTrailer, m_team);
    const auto cms = signDetached(directory);
    std::vector<std::uint8_t> wrapper;
    append32(wrapper, 0xfade0b01);
    // The 8 counts the wrapper's own two header words.
    append32(wrapper, static_cast<std::uint32_t>(8 + cms.size()));
    wrapper.insert(wrapper.end(), cms.begin(), cms.end());

    // Both loops below walk this list, so the index offsets match the order in which the blobs are
    // appended.
    const std::vector<std::pair<std::uint32_t, const std::vector<std::uint8_t>*>> blobs = {
        {0, &directory}, {2, &requirements}, {0x10000, &wrapper}};
    std::vector<std::uint8_t> superBlob;
    append32(superBlob, 0xfade0cc0);
    append32(superBlob, 0); // length, below
    append32(superBlob, static_cast<std::uint32_t>(blobs.size()));
    // The first blob starts after a 12-byte header and three 8-byte index entries, at 36. For a
    // 493-byte directory, the requirements then start at 529 and the wrapper at 541.
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 8 * blobs.size());
    for (const auto& [slot, blob] : blobs) {
        append32(superBlob, slot);
        append32(superBlob, offset);
        offset += static_cast<std::uint32_t>(blob->size());
    }
    for (const auto& [slot, blob] : blobs) {
        superBlob.insert(superBlob.end(), blob->begin(), blob->end());
    }
    // Fills in the total length left at zero above, now that all blobs are in place.
    write32(superBlob, 4, static_cast<std::uint32_t>(superBlob.size()));

    std::vector<std::uint8_t> image(data.begin(), data.end());
    image.insert(image.end(), superBlob.begin(), superBlob.end());
    // Differs from the hashed trailer only in the signature length, so checking slot 6 means
    // setting that field back to zero first.
    const auto finalTrailer = trailer(data.size(), data.size(), superBlob.size());
    image.insert(image.end(), finalTrailer.begin(), finalTrailer.end());
    return image;
}

void TestPublisher::signExecutable(const std::filesystem::path& file) const {
    std::ifstream input(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)),
                                          std::istreambuf_iterator<char>());
    // The iterators read the buffer directly and leave the stream's state alone, so this catches a
    // file that did not open.
    require(input.good() || input.eof(), "reading the executable");
    const auto signature = signDetached(bytes);
    std::ofstream output(file.string() + ".p7s", std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(signature.data()),
                 static_cast<std::streamsize>(signature.size()));
    require(output.good(), "writing the signature");
}

// The trailer follows the data directly, and its zero offset and length stand for the absent
// signature.
std::vector<std::uint8_t> unsignedDiskImage(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> image(data.begin(), data.end());
    const auto unsignedTrailer = trailer(data.size(), 0, 0);
    image.insert(image.end(), unsignedTrailer.begin(), unsignedTrailer.end());
    return image;
}

} // namespace quillmark::testing
