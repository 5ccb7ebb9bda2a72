#pragma once

#include "platform/signing/SigningCertificateChain.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace quillmark {

// The code signature a signed UDIF disk image carries: a superblob between the end of the image's
// data and its "koly" trailer, holding a SHA-256 code directory over the data (in pages), the
// requirement set and the trailer (with the signature's length read as zero), and a CMS signature
// over the code directory (see EmbeddedCodeSignature for the layout).
struct DiskImageSignature {
    // The code directory's identifier and team.
    std::string identifier;
    std::optional<std::string> teamIdentifier;
    SigningCertificateChain signer;

    // Reads and checks the whole signature of the image at the path (a symbolic link is not
    // followed): the trailer and the superblob are well formed, in the signing tool's layout, and
    // fill the file exactly, the CMS signature holds over the code directory and its signer chains
    // up to one of the anchors (PEM certificates), and every code page, the requirement set and the
    // trailer hash as the directory says. The only bytes no hash covers are the CMS object and the
    // ticket. Memory and time are linear in the image's size. Throws CodeSignatureError.
    static DiskImageSignature verify(const std::filesystem::path& image, const std::string& anchorsPEM);
};

} // namespace quillmark
