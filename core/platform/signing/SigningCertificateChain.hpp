#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <openssl/types.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// The certificates of a verified signer, from its own certificate (index 0, the leaf) through the
// intermediates to the trusted anchor (the last). Only verifyDetached makes one, so a chain always
// ends in one of the given anchors.
class SigningCertificateChain {
public:
    // Verifies a detached CMS signature (one DER object, nothing after it) over the content:
    // exactly one signer, whose signature holds over the content and whose certificate chains up
    // to one of the anchors (PEM certificates) and is valid now. An unhandled critical extension
    // is allowed only when it is one of the publisher markers a code-signing requirement asks
    // about. Throws CodeSignatureError.
    static SigningCertificateChain verifyDetached(std::span<const std::uint8_t> signature,
                                                  std::span<const std::uint8_t> content,
                                                  const std::string& anchorsPEM);
    // The same over the content of a file, read as it streams.
    static SigningCertificateChain verifyDetached(std::span<const std::uint8_t> signature,
                                                  const std::filesystem::path& content,
                                                  const std::string& anchorsPEM);

    std::size_t size() const { return m_chain.size(); }

    // Whether certificate `index` carries an extension with that dotted object identifier.
    bool certificateHasExtension(std::size_t index, std::string_view objectIdentifier) const;

    // The organizational-unit entries of certificate `index`'s subject, in order.
    std::vector<std::string> subjectOrganizationalUnits(std::size_t index) const;

private:
    static SigningCertificateChain verify(std::span<const std::uint8_t> signature, BIO* content,
                                          const std::string& anchorsPEM);

    std::vector<std::shared_ptr<X509>> m_chain;
};

} // namespace quillmark
