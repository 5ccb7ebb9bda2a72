#pragma once

#include "platform/signing/CodeDirectory.hpp"
#include "platform/signing/SigningCertificateChain.hpp"

#include <filesystem>
#include <string>

namespace quillmark {

// The code signature a signed UDIF disk image carries: a superblob between the end of the image's
// data and its "koly" trailer, holding a SHA-256 code directory over the data (in pages) and over
// the trailer (with the signature's length read as zero), and a CMS signature over the code
// directory.
struct DiskImageSignature {
    CodeDirectory codeDirectory;
    SigningCertificateChain signer;

    // Reads and checks the whole signature of the image at the path (a symbolic link is not
    // followed): the trailer and the superblob are well formed and fill the file exactly, the CMS
    // signature holds over the code directory and its signer chains up to one of the anchors (PEM
    // certificates), every code page and special component hashes as the directory says, and no
    // component goes unhashed. Throws CodeSignatureError.
    static DiskImageSignature verify(const std::filesystem::path& image, const std::string& anchorsPEM);
};

} // namespace quillmark
