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
#include <span>
#include <string>
#include <vector>

namespace quillmark::testing {

inline constexpr const char* publisherIntermediateMarker = "1.2.840.113635.100.6.2.6";
inline constexpr const char* publisherApplicationMarker = "1.2.840.113635.100.6.1.13";

struct TestPublisherOptions {
    std::string team = "ABCDE12345";
    bool intermediateMarker = true;
    bool leafMarker = true;
};

class TestPublisher {
public:
    explicit TestPublisher(const TestCertificateAuthority& anchor, TestPublisherOptions options = {});

    // A detached CMS signature (DER) over the content, carrying the intermediate's certificate.
    std::vector<std::uint8_t> signDetached(std::span<const std::uint8_t> content) const;

    // The data followed by a code-signing superblob (SHA-256 code directory in 4 KiB pages with
    // the trailer in its special slot, empty requirements, CMS signature) and the koly trailer
    // that names it.
    std::vector<std::uint8_t> signedDiskImage(std::span<const std::uint8_t> data) const;

    // Writes the detached signature of the file's bytes to <file>.p7s.
    void signExecutable(const std::filesystem::path& file) const;

private:
    TestCertificateAuthority m_intermediate;
    TestServerCredentials m_leaf;
    std::string m_team;
};

// The data followed by a koly trailer that names no signature.
std::vector<std::uint8_t> unsignedDiskImage(std::span<const std::uint8_t> data);

// Offsets into a trailer, for tests that make it lie.
inline constexpr std::size_t trailerCodeSignatureOffsetField = 296;
inline constexpr std::size_t trailerCodeSignatureLengthField = 304;

void writeBigEndian64(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value);

} // namespace quillmark::testing
