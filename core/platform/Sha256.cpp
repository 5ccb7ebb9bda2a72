/*
 * Holds one OpenSSL digest context from constructor to destructor; the static helper runs the
 * whole add-and-finish sequence for bytes already in memory.
 */
#include "platform/Sha256.hpp"

#include <openssl/evp.h>
#include <stdexcept>

namespace quillmark {

Sha256::Sha256() : m_context(EVP_MD_CTX_new()) {
    if (m_context == nullptr || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here;
        // EVP_MD_CTX_free accepts the null of a failed allocation.
        EVP_MD_CTX_free(m_context);
        throw std::runtime_error("SHA-256 is not available.");
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(m_context);
}

void Sha256::add(std::span<const std::uint8_t> bytes) {
    if (EVP_DigestUpdate(m_context, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 failed.");
    }
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context, digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 failed.");
    }
    return digest;
}

Sha256::Digest Sha256::of(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.add(bytes);
    return hash.finish();
}

} // namespace quillmark
