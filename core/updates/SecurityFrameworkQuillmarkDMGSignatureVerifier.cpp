/*
 * Decides whether a disk image was signed by the same team as the running application.
 * verifySignature first gets the team from runningTeamIdentifier, puts it into the requirement
 * text, then checks the image's signature against the anchors and its signer against that
 * requirement. Whatever is thrown within a stage leaves as that stage's own error kind. No result
 * is kept between calls, and each stage reads the anchors from disk for itself.
 */
#include "updates/SecurityFrameworkQuillmarkDMGSignatureVerifier.hpp"

#include "BuildConfiguration.hpp"
#include "platform/signing/CodeSigningRequirement.hpp"
#include "platform/signing/DiskImageSignature.hpp"
#include "platform/signing/SigningCertificateChain.hpp"
#include "updates/QuillmarkUpdateDownloadError.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace quillmark {

namespace {

using Kind = QuillmarkUpdateDownloadError::Kind;

// Anchors and detached signatures are small; a bigger file is not read.
constexpr std::uintmax_t maximumSmallFileBytes = 1024 * 1024;

// A file of exactly 1,048,576 bytes is still read, one byte more gives nothing. An empty file
// gives an empty vector, not nothing.
std::optional<std::vector<std::uint8_t>> smallFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > maximumSmallFileBytes) {
        return std::nullopt;
    }
    std::ifstream stream(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                    std::istreambuf_iterator<char>());
    // The iterators work on the buffer beneath the stream and leave its state alone; a file that
    // did not open has failbit set without eofbit and ends here.
    if (!stream.good() && !stream.eof()) {
        return std::nullopt;
    }
    return bytes;
}

// designatedRequirement inserts the team unquoted, so a blank or quote in it could change the
// requirement's meaning. "AB12CD34EF" passes, "ab12cd34ef" does not.
bool isTeamIdentifier(std::string_view text) {
    return text.size() == 10 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

} // namespace

std::filesystem::path SecurityFrameworkQuillmarkDMGSignatureVerifier::defaultAnchorsFile() {
    return QUILLMARK_SIGNING_ANCHORS_PEM;
}

SecurityFrameworkQuillmarkDMGSignatureVerifier::SecurityFrameworkQuillmarkDMGSignatureVerifier(
    std::filesystem::path anchorsFile, std::optional<std::filesystem::path> executable)
    : m_anchorsFile(std::move(anchorsFile)), m_executable(std::move(executable)) {}

std::string SecurityFrameworkQuillmarkDMGSignatureVerifier::runningTeamIdentifier() const {
    try {
        // The running executable's bytes are read through /proc/self/exe, whatever its path now
        // names; its signature lies beside the path it was started from.
        const std::filesystem::path content = m_executable.value_or("/proc/self/exe");
        const std::filesystem::path signatureBase =
            m_executable ? *m_executable : std::filesystem::read_symlink("/proc/self/exe");
        // The suffix is added to the whole name, so "app.bin" looks for "app.bin.p7s".
        const auto signature = smallFile(signatureBase.string() + ".p7s");
        const auto anchors = smallFile(m_anchorsFile);
        if (!signature || !anchors) {
            throw QuillmarkUpdateDownloadError(Kind::runningSignatureUnavailable);
        }
        const auto chain = SigningCertificateChain::verifyDetached(
            *signature, content, std::string(anchors->begin(), anchors->end()));
        // Index 0 is the signer's own certificate. With two units the team would be ambiguous, so
        // that is refused like none.
        const auto units = chain.subjectOrganizationalUnits(0);
        if (units.size() != 1 || !isTeamIdentifier(units.front())) {
            throw QuillmarkUpdateDownloadError(Kind::runningSignatureUnavailable);
        }
        return units.front();
    } catch (...) {
        throw QuillmarkUpdateDownloadError(Kind::runningSignatureUnavailable);
    }
}

std::string
SecurityFrameworkQuillmarkDMGSignatureVerifier::designatedRequirement(std::string_view teamIdentifier) {
    return "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
           "leaf[field.1.2.840.113635.100.6.1.13] exists and certificate leaf[subject.OU] = " +
           std::string(teamIdentifier);
}

void SecurityFrameworkQuillmarkDMGSignatureVerifier::verifySignature(const std::filesystem::path& image) {
    // Called outside the try block, so its runningSignatureUnavailable reaches the caller instead
    // of becoming signatureValidationFailed.
    const std::string team = runningTeamIdentifier();
    try {
        const auto requirement = CodeSigningRequirement::parse(designatedRequirement(team));
        const auto anchors = smallFile(m_anchorsFile);
        if (!requirement || !anchors) {
            throw QuillmarkUpdateDownloadError(Kind::signatureValidationFailed);
        }
        const auto signature =
            DiskImageSignature::verify(image, std::string(anchors->begin(), anchors->end()));
        // An image validly signed by another team gets past the anchors and is refused here.
        if (!requirement->isSatisfiedBy(signature.signer)) {
            throw QuillmarkUpdateDownloadError(Kind::signatureValidationFailed);
        }
    } catch (...) {
        throw QuillmarkUpdateDownloadError(Kind::signatureValidationFailed);
    }
}

} // namespace quillmark
