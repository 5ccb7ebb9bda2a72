/*
 * Checks a detached CMS signature with OpenSSL and keeps the signer's certificate chain for later
 * questions about it. Both verifyDetached overloads wrap their content in a BIO and hand it to
 * verify, which first checks the signature over the content, then builds the signer's chain to an
 * anchor with a callback that tolerates two known critical extensions. Failures leave through fail
 * as CodeSignatureError, and smart pointers release the OpenSSL objects on the way out. The query
 * methods read only the stored chain.
 */
#include "platform/signing/SigningCertificateChain.hpp"

#include "platform/signing/CodeSignatureError.hpp"

#include <algorithm>
#include <array>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quillmark {

namespace {

// The publisher markers a requirement names; a certificate may mark them critical.
constexpr std::array<std::string_view, 2> publisherMarkerExtensions = {"1.2.840.113635.100.6.2.6",
                                                                       "1.2.840.113635.100.6.1.13"};

// Free is a template argument, so the deleter holds no state. It must return void, which is one
// reason BIOs use BIO_free_all rather than BIO_free; it also frees a whole pushed chain from its
// head.
template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* value) const { Free(value); }
};
using BioPointer = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CmsPointer = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePointer = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContextPointer = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using ObjectPointer = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;

// Drops one reference on each certificate as well as freeing the stack, so it fits only stacks
// that own their certificates (the get1 calls), not the borrowed ones in the stack from
// CMS_get0_signers.
struct CertificateStackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using CertificateStack = std::unique_ptr<STACK_OF(X509), CertificateStackFree>;

// Empties the thread's OpenSSL error queue before throwing, so that a later OpenSSL call on this
// thread does not report an error left from here.
[[noreturn]] void fail(const std::string& what) {
    ERR_clear_error();
    throw CodeSignatureError(what);
}

std::string objectIdentifierText(const ASN1_OBJECT* object) {
    std::array<char, 128> text{};
    // The last argument asks for the dotted form even when OpenSSL knows a name for the object.
    // The result is the length the full text needs, so 128 or more means it was cut off; that
    // gives an empty string, which equals no marker.
    const int length = OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1);
    return length > 0 && static_cast<std::size_t>(length) < text.size() ? std::string(text.data())
                                                                        : std::string();
}

// OpenSSL raises the unhandled-extension error once for a certificate, not once for each
// extension, so all of them are looked at here. A critical key usage is skipped as supported and a
// critical 1.2.840.113635.100.6.1.13 is accepted, but one further unknown critical extension makes
// the answer false.
bool onlyPublisherMarkersUnhandled(X509* certificate) {
    for (int index = 0; index < X509_get_ext_count(certificate); ++index) {
        X509_EXTENSION* extension = X509_get_ext(certificate, index);
        if (X509_EXTENSION_get_critical(extension) == 0 || X509_supported_extension(extension) == 1) {
            continue;
        }
        const std::string identifier = objectIdentifierText(X509_EXTENSION_get_object(extension));
        if (std::find(publisherMarkerExtensions.begin(), publisherMarkerExtensions.end(), identifier) ==
            publisherMarkerExtensions.end()) {
            return false;
        }
    }
    return true;
}

// X509_verify_cert calls this with preverified 0 when a check has failed; returning 1 makes it
// carry on. Only the one error is overridden, so an expired certificate or an unknown issuer still
// ends the verification.
int verifyCertificate(int preverified, X509_STORE_CTX* context) {
    if (preverified == 0 && X509_STORE_CTX_get_error(context) == X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION &&
        onlyPublisherMarkersUnhandled(X509_STORE_CTX_get_current_cert(context))) {
        return 1;
    }
    return preverified;
}

StorePointer anchorStore(const std::string& anchorsPEM) {
    StorePointer store(X509_STORE_new());
    BioPointer bio(BIO_new_mem_buf(anchorsPEM.data(), static_cast<int>(anchorsPEM.size())));
    if (!store || !bio) {
        fail("out of memory");
    }
    int count = 0;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        const int added = X509_STORE_add_cert(store.get(), certificate);
        // The store holds its own reference to an added certificate, so ours is dropped whether or
        // not the adding worked.
        X509_free(certificate);
        if (added != 1) {
            fail("an anchor could not be added");
        }
        ++count;
    }
    // PEM_read_bio_X509 returns null at the end of the text and queues an error for it, which is
    // expected here and must not linger.
    ERR_clear_error();
    if (count == 0) {
        fail("no trust anchors");
    }
    return store;
}

// The signature must be one CMS object with nothing after it, so no byte beside it goes unread.
CmsPointer readSignature(std::span<const std::uint8_t> signature) {
    const unsigned char* next = signature.data();
    // d2i moves next past the object it has read. With a 100-byte object in a 104-byte span, next
    // ends 4 bytes short of the end and the signature is refused below.
    CmsPointer cms(d2i_CMS_ContentInfo(nullptr, &next, static_cast<long>(signature.size())));
    if (!cms) {
        fail("the signature is not CMS");
    }
    if (next != signature.data() + signature.size()) {
        fail("bytes follow the CMS signature");
    }
    return cms;
}

} // namespace

SigningCertificateChain SigningCertificateChain::verifyDetached(std::span<const std::uint8_t> signature,
                                                                std::span<const std::uint8_t> content,
                                                                const std::string& anchorsPEM) {
    // BIO_new_mem_buf takes its length as an int, and a negative one would make it measure the
    // data as a C string.
    if (content.size() > static_cast<std::size_t>(INT32_MAX)) {
        fail("the content is too large");
    }
    // Behind a pass-through filter: given a memory BIO, CMS_verify of OpenSSL 3.0 copies it into one
    // of its own and leaks that copy when the signature names a digest it cannot set up.
    BioPointer memory(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    BioPointer bio(memory ? BIO_new(BIO_f_null()) : nullptr);
    if (!bio) {
        fail("out of memory");
    }
    // The filter now owns the memory BIO, so release gives up our pointer and the BIO_free_all on
    // the head frees both. Until this point memory still frees itself if the filter cannot be
    // made.
    BIO_push(bio.get(), memory.release());
    return verify(signature, bio.get(), anchorsPEM);
}

SigningCertificateChain SigningCertificateChain::verifyDetached(std::span<const std::uint8_t> signature,
                                                                const std::filesystem::path& content,
                                                                const std::string& anchorsPEM) {
    BioPointer bio(BIO_new_file(content.c_str(), "rb"));
    if (!bio) {
        fail("the signed file cannot be read");
    }
    return verify(signature, bio.get(), anchorsPEM);
}

SigningCertificateChain SigningCertificateChain::verify(std::span<const std::uint8_t> signature, BIO* content,
                                                        const std::string& anchorsPEM) {
    if (signature.empty() || signature.size() > static_cast<std::size_t>(INT32_MAX)) {
        fail("no signature");
    }
    const StorePointer store = anchorStore(anchorsPEM);
    const CmsPointer cms = readSignature(signature);
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1) {
        fail("the signature is not a detached signed-data message");
    }
    // With a single signer, the certificate whose chain is built below is the one whose signature
    // was checked.
    if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1) {
        fail("the signature does not have exactly one signer");
    }
    // The signature over the content first; the signer's chain is built below, where the unhandled
    // publisher markers can be allowed.
    if (CMS_verify(cms.get(), nullptr, store.get(), content, nullptr,
                   CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        fail("the signature does not hold over the content");
    }
    // The signers are known only after CMS_verify has succeeded. The returned stack is ours to
    // free, but its certificates still belong to the CMS object, hence sk_X509_free and the extra
    // reference that leaf takes over.
    STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
    X509* signer = signers != nullptr && sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
    if (signer == nullptr) {
        sk_X509_free(signers);
        fail("the signer's certificate is missing");
    }
    X509_up_ref(signer);
    sk_X509_free(signers);
    const std::shared_ptr<X509> leaf(signer, X509_free);

    // The certificates carried in the message only help to find a path; trust comes from the store
    // alone. The context uses leaf, carried and store without owning them, so it is declared after
    // them and destroyed before them.
    const CertificateStack carried(CMS_get1_certs(cms.get()));
    const StoreContextPointer context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), carried.get()) != 1) {
        fail("out of memory");
    }
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY);
    X509_STORE_CTX_set_verify_cb(context.get(), verifyCertificate);
    if (X509_verify_cert(context.get()) != 1) {
        fail(std::string("the signer is not trusted: ") +
             X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())));
    }
    const CertificateStack chain(X509_STORE_CTX_get1_chain(context.get()));
    SigningCertificateChain result;
    for (int index = 0; chain && index < sk_X509_num(chain.get()); ++index) {
        X509* certificate = sk_X509_value(chain.get(), index);
        // The stack gives up its own references when it is destroyed, so each stored certificate
        // needs one more. The order is kept, which puts the leaf at index 0. A null chain skips
        // the loop and fails at the empty check.
        X509_up_ref(certificate);
        result.m_chain.emplace_back(certificate, X509_free);
    }
    if (result.m_chain.empty()) {
        fail("the signer has no chain");
    }
    ERR_clear_error();
    return result;
}

bool SigningCertificateChain::certificateHasExtension(std::size_t index,
                                                      std::string_view objectIdentifier) const {
    if (index >= m_chain.size()) {
        return false;
    }
    // The 1 accepts only dotted identifiers, not names. A malformed one gives null and so false,
    // and the error it queues is cleared below. The string copy supplies the terminating zero that
    // a string_view may lack.
    const ObjectPointer object(OBJ_txt2obj(std::string(objectIdentifier).c_str(), 1));
    const bool found = object && X509_get_ext_by_OBJ(m_chain[index].get(), object.get(), -1) >= 0;
    ERR_clear_error();
    return found;
}

std::vector<std::string> SigningCertificateChain::subjectOrganizationalUnits(std::size_t index) const {
    std::vector<std::string> units;
    if (index >= m_chain.size()) {
        return units;
    }
    const X509_NAME* subject = X509_get_subject_name(m_chain[index].get());
    // A subject may hold several units; each search starts after the entry last found, and -1
    // starts before the first.
    for (int at = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1); at >= 0;
         at = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, at)) {
        unsigned char* text = nullptr;
        const int length =
            ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
        // A negative length means the conversion failed: that entry is left out and text stays
        // null, which OPENSSL_free accepts. The explicit length keeps any zero byte inside a unit,
        // so a name is not cut short there.
        if (length >= 0) {
            units.emplace_back(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
        }
        OPENSSL_free(text);
    }
    return units;
}

} // namespace quillmark
