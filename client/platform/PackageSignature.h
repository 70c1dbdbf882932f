#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {

// The update package's detached signature: Ed25519 over the SHA-512 digest of
// the package's bytes. Signing the digest rather than the bytes lets both sides
// stream a package of any size; the release signs with
//   openssl dgst -sha512 -binary PKG > PKG.sha512
//   openssl pkeyutl -sign -rawin -inkey KEY.pem -in PKG.sha512 -out PKG.sig
class PackageSignature {
public:
    static constexpr int SignatureSize = 64;
    static constexpr int DigestSize = 64;

    // SHA-512 of the bytes passed in, in pieces.
    class Digest {
    public:
        Digest();
        ~Digest();
        Digest(const Digest&) = delete;
        Digest& operator=(const Digest&) = delete;
        void add(const char* data, qint64 size);
        // The digest; empty when the hashing failed.
        QByteArray result();

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

    // True when the signature is the key's signature of the digest. The key is
    // an Ed25519 public key in PEM; any other key is refused.
    static bool verifyDigest(const QByteArray& digest, const QByteArray& signature,
                             const QByteArray& publicKeyPem, QString* error = nullptr);

    // Copies the package into a new file (mode 0600) in the folder, hashing the
    // bytes as they are written, and checks the signature against exactly those
    // bytes. Returns the copy's path; null (copy removed, *error set) when the
    // package cannot be read or copied or fails the check. The folder must be
    // the caller's private one, so the checked copy cannot change afterwards.
    static QString makeCheckedCopy(const QString& package, const QByteArray& signature,
                                   const QByteArray& publicKeyPem, const QString& folder,
                                   QString* error = nullptr);
};

} // namespace platform
