/*
 * Makes throwaway X.509 certificates with OpenSSL: self-signed authorities, authorities below
 * another one, and leaves for a local TLS server or for code signing. Each constructor and issue
 * method creates a fresh key and passes it to makeCertificate with the key that signs it; the role
 * picks the extensions. An authority keeps its key and certificate for later issuing, plus its own
 * PEM text. OpenSSL failures turn into a std::runtime_error through require.
 */
#include "support/TestCertificateAuthority.hpp"

#include <chrono>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace quillmark::testing {

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(std::string("Test certificate: ") + what);
    }
}

std::shared_ptr<EVP_PKEY> makeKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    require(key != nullptr, "key generation failed");
    return {key, EVP_PKEY_free};
}

// The context names issuer and certificate because some values are computed from them, such as
// "hash" from the certificate's own key. X509_add_ext stores a copy, so the extension is freed
// here before the result is checked.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "bad extension");
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    require(added == 1, "adding an extension failed");
}

enum class CertificateRole { authority, server, codeSigning };

struct CertificateSubject {
    std::string commonName;
    std::optional<std::string> organizationalUnit;
};

// The value is always derNull, so these extensions differ only by identifier and criticality. The
// 1 makes OBJ_txt2obj accept dotted numbers only, not names such as "CN".
void addPrivateExtension(X509* certificate, const TestCertificateExtension& extension) {
    ASN1_OBJECT* object = OBJ_txt2obj(extension.objectIdentifier.c_str(), 1);
    require(object != nullptr, "bad object identifier");
    static const unsigned char derNull[] = {0x05, 0x00};
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    require(value != nullptr && ASN1_OCTET_STRING_set(value, derNull, sizeof derNull) == 1,
            "extension value");
    X509_EXTENSION* created =
        X509_EXTENSION_create_by_OBJ(nullptr, object, extension.critical ? 1 : 0, value);
    ASN1_OCTET_STRING_free(value);
    ASN1_OBJECT_free(object);
    require(created != nullptr && X509_add_ext(certificate, created, -1) == 1, "adding an extension failed");
    X509_EXTENSION_free(created);
}

// A version 3 certificate for `key`, valid from an hour ago for `validity`, issued by `issuer`
// (itself when absent) and signed with `signingKey`.
std::shared_ptr<X509> makeCertificate(const CertificateSubject& subject, EVP_PKEY* key, X509* issuer,
                                      EVP_PKEY* signingKey, CertificateRole role, std::chrono::hours validity,
                                      const std::vector<TestCertificateExtension>& extensions = {}) {
    std::shared_ptr<X509> certificate(X509_new(), X509_free);
    require(certificate != nullptr, "allocation failed");
    X509* cert = certificate.get();
    require(X509_set_version(cert, X509_VERSION_3) == 1, "version");

    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clears the top bit: a first byte of 0xff becomes 0x7f. With that bit set, DER would put a
    // zero byte in front to keep the number positive, making 17 bytes of 16.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    require(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr,
            "serial");
    BN_free(number);

    require(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "validity");
    // The end is counted from now and not from notBefore: 24 hours gives 86400 seconds ahead, so
    // the whole window spans 25 hours.
    require(X509_gmtime_adj(X509_getm_notAfter(cert),
                            static_cast<long>(std::chrono::seconds(validity).count())) != nullptr,
            "validity");
    X509_NAME* name = X509_get_subject_name(cert);
    const auto addEntry = [name](const char* field, const std::string& value) {
        require(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                           0) == 1,
                "name");
    };
    if (subject.organizationalUnit) {
        addEntry("OU", *subject.organizationalUnit);
    }
    addEntry("CN", subject.commonName);
    // A self-signed certificate takes its own name as issuer, so the subject entries have to be
    // complete by now.
    require(X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1,
            "issuer");
    // Has to come before the extensions, as the subject key identifier is a hash of this key.
    require(X509_set_pubkey(cert, key) == 1, "public key");

    X509* issuerCert = issuer != nullptr ? issuer : cert;
    // The order matters for a self-signed certificate: its authority key identifier is read from
    // the issuer's subject key identifier, which is the one added here. "always" makes a missing
    // identifier an error.
    addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    switch (role) {
    case CertificateRole::authority:
        // No path length is set, so an authority may issue another authority, as the second
        // constructor does.
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        break;
    case CertificateRole::server:
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
        // Clients check the host against these names, so a test server can be reached as localhost
        // or as 127.0.0.1.
        addExtension(cert, issuerCert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        break;
    case CertificateRole::codeSigning:
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, issuerCert, NID_ext_key_usage, "codeSigning");
        break;
    }
    for (const auto& extension : extensions) {
        addPrivateExtension(cert, extension);
    }
    // The signature covers the fields and extensions set above, so they must not change after it.
    // Success returns the signature's length, hence the test for more than 0.
    require(X509_sign(cert, signingKey, EVP_sha256()) > 0, "signing failed");
    return certificate;
}

std::string pem(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    require(bio != nullptr && PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM encoding failed");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // data points into the BIO's memory and has no terminator, so the text is copied by length
    // before bio frees it.
    return std::string(data, static_cast<std::size_t>(length));
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& name, std::chrono::hours validity)
    : m_validity(validity) {
    m_authority.privateKey = makeKey();
    m_authority.certificate =
        makeCertificate({name, std::nullopt}, m_authority.privateKey.get(), nullptr,
                        m_authority.privateKey.get(), CertificateRole::authority, validity);
    m_certificatePEM = pem(m_authority.certificate.get());
}

// Signs the new authority with the issuer's key and takes over its validity. The issuer is needed
// only during construction, and the PEM text holds this certificate alone, not the chain up to the
// root.
TestCertificateAuthority::TestCertificateAuthority(const std::string& name,
                                                   const TestCertificateAuthority& issuer,
                                                   const std::vector<TestCertificateExtension>& extensions)
    : m_validity(issuer.m_validity) {
    m_authority.privateKey = makeKey();
    m_authority.certificate = makeCertificate(
        {name, std::nullopt}, m_authority.privateKey.get(), issuer.m_authority.certificate.get(),
        issuer.m_authority.privateKey.get(), CertificateRole::authority, m_validity, extensions);
    m_certificatePEM = pem(m_authority.certificate.get());
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

TestServerCredentials TestCertificateAuthority::issueServerCredentials() const {
    TestServerCredentials credentials;
    credentials.privateKey = makeKey();
    credentials.certificate = makeCertificate({"127.0.0.1", std::nullopt}, credentials.privateKey.get(),
                                              m_authority.certificate.get(), m_authority.privateKey.get(),
                                              CertificateRole::server, m_validity);
    return credentials;
}

// Unlike a server certificate, this one gets no subject alternative name, so its identity rests on
// the subject's common name and optional unit.
TestServerCredentials TestCertificateAuthority::issueCodeSigningCredentials(
    const std::string& commonName, const std::optional<std::string>& organizationalUnit,
    const std::vector<TestCertificateExtension>& extensions) const {
    TestServerCredentials credentials;
    credentials.privateKey = makeKey();
    credentials.certificate = makeCertificate({commonName, organizationalUnit}, credentials.privateKey.get(),
                                              m_authority.certificate.get(), m_authority.privateKey.get(),
                                              CertificateRole::codeSigning, m_validity, extensions);
    return credentials;
}

} // namespace quillmark::testing
