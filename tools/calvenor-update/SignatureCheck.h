#pragma once

#include <cstddef>
#include <memory>
#include <string>

// The update package's signature: Ed25519 over the SHA-512 digest of the
// package's bytes (what the release makes with `openssl dgst -sha512 -binary`
// and `openssl pkeyutl -sign -rawin`).
class SignatureCheck {
public:
    static constexpr size_t DigestSize = 64;
    static constexpr size_t SignatureSize = 64;

    SignatureCheck();
    ~SignatureCheck();
    SignatureCheck(const SignatureCheck&) = delete;
    SignatureCheck& operator=(const SignatureCheck&) = delete;

    // Adds bytes of the package to the digest, in order.
    void add(const char* data, size_t size);
    // True when the signature is the key's (an Ed25519 public key in PEM) over
    // the digest of every byte added; the digest is finished by the call.
    bool verify(const std::string& publicKeyPem, const std::string& signature, std::string& error);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
