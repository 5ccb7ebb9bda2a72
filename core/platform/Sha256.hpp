#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <openssl/types.h>
#include <span>

namespace quillmark {

// An incremental SHA-256 digest (OpenSSL EVP). Throws std::runtime_error when OpenSSL fails.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::span<const std::uint8_t> bytes);
    // The digest of everything added; the object is spent afterwards.
    Digest finish();

    static Digest of(std::span<const std::uint8_t> bytes);

private:
    EVP_MD_CTX* m_context;
};

} // namespace quillmark
