#pragma once

#include <memory>
#include <openssl/types.h>
#include <string>

namespace quillmark::testing {

// A certificate and its private key, as a TLS server presents them.
struct TestServerCredentials {
    std::shared_ptr<X509> certificate;
    std::shared_ptr<EVP_PKEY> privateKey;
};

// A certificate authority made afresh when constructed (P-256 key, valid from an hour ago for a
// day), so no key is ever stored and nothing expires. A client that trusts certificatePEM()
// accepts the servers this authority certifies; a second authority stands for an untrusted one.
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& name = "Quillmark Test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The authority's own certificate in PEM form, the trust anchor to give a client.
    const std::string& certificatePEM() const { return m_certificatePEM; }

    // A server certificate for "localhost" and 127.0.0.1, signed by this authority.
    TestServerCredentials issueServerCredentials() const;

private:
    TestServerCredentials m_authority;
    std::string m_certificatePEM;
};

} // namespace quillmark::testing
