#pragma once

#include <chrono>
#include <memory>
#include <openssl/types.h>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::testing {

// A certificate and its private key, as a TLS server presents them.
struct TestServerCredentials {
    std::shared_ptr<X509> certificate;
    std::shared_ptr<EVP_PKEY> privateKey;
};

// A private extension a certificate carries: its dotted object identifier, with a DER NULL value.
struct TestCertificateExtension {
    std::string objectIdentifier;
    bool critical = false;
};

// A certificate authority made afresh when constructed (P-256 key, valid from an hour ago for a
// day), so no key is ever stored and nothing expires. A client that trusts certificatePEM()
// accepts the servers this authority certifies; a second authority stands for an untrusted one.
// Certificates it issues, and intermediates under it, have its validity.
class TestCertificateAuthority {
public:
    // A longer validity is for certificates that are stored, such as those of the fuzz seeds.
    explicit TestCertificateAuthority(const std::string& name = "Quillmark Test CA",
                                      std::chrono::hours validity = std::chrono::hours(24));
    // An intermediate authority certified by `issuer`, carrying the extensions.
    TestCertificateAuthority(const std::string& name, const TestCertificateAuthority& issuer,
                             const std::vector<TestCertificateExtension>& extensions);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The authority's own certificate in PEM form, the trust anchor to give a client.
    const std::string& certificatePEM() const { return m_certificatePEM; }

    // This authority's own certificate and key.
    const TestServerCredentials& credentials() const { return m_authority; }

    // A server certificate for "localhost" and 127.0.0.1, signed by this authority.
    TestServerCredentials issueServerCredentials() const;

    // A code-signing certificate (extended key usage codeSigning) named `commonName`, with the
    // subject unit when given and the extensions, signed by this authority.
    TestServerCredentials
    issueCodeSigningCredentials(const std::string& commonName,
                                const std::optional<std::string>& organizationalUnit,
                                const std::vector<TestCertificateExtension>& extensions) const;

private:
    TestServerCredentials m_authority;
    std::string m_certificatePEM;
    std::chrono::hours m_validity;
};

} // namespace quillmark::testing
