/*
 * Hashes a package piece by piece with OpenSSL and then checks an Ed25519 signature over the
 * resulting digest. UpdateHelper calls add while it writes its copy, so the bytes hashed are the
 * bytes handed to the disk. A failure at any step clears a shared flag, which turns later add
 * calls into no-ops and surfaces in verify. An object serves for one verify.
 */
#include "SignatureCheck.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

struct SignatureCheck::State {
    // Declared before ok, whose initializer uses it. A failed allocation leaves ok false, and
    // freeing null does nothing.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha512(), nullptr) == 1;
    ~State() { EVP_MD_CTX_free(context); }
};

SignatureCheck::SignatureCheck()
    : m_state(std::make_unique<State>()) {}

// Defined here, where State is complete, as unique_ptr needs to delete it.
SignatureCheck::~SignatureCheck() = default;

void SignatureCheck::add(const char* data, size_t size) {
    if (m_state->ok && size > 0) {
        m_state->ok = EVP_DigestUpdate(m_state->context, data, size) == 1;
    }
}

bool SignatureCheck::verify(const std::string& publicKeyPem, const std::string& signature,
                            std::string& error) {
    unsigned char digest[DigestSize];
    unsigned int length = 0;
    const bool digested = m_state->ok &&
                          EVP_DigestFinal_ex(m_state->context, digest, &length) == 1 &&
                          length == DigestSize;
    // The context is finished now, so a second verify fails as not hashed instead of reusing it.
    m_state->ok = false;
    if (!digested) {
        error = "the package could not be hashed";
        return false;
    }
    if (signature.size() != SignatureSize) {
        error = "the signature is " + std::to_string(signature.size()) + " bytes, not " +
                std::to_string(SignatureSize);
        return false;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(publicKeyPem.data(), int(publicKeyPem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    // Other key types are turned away, since the 64-byte size check and the digest-free call below
    // fit Ed25519.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        error = "the bundle's public key is not an Ed25519 public key";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    // Ed25519 takes its message whole: no digest of its own, one call.
    const bool good =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), digest, sizeof digest) == 1;
    if (!good) {
        error = "the signature does not match the package and the bundle's key";
    }
    return good;
}
