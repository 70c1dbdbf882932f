#pragma once

#include <QByteArray>
#include <QString>

typedef struct evp_pkey_st EVP_PKEY;

// Makes the update package's detached signature: Ed25519 over the SHA-512
// digest of the package's bytes, so that a package of any size is read in pieces.
class PackageSigner {
public:
    PackageSigner() = default;
    ~PackageSigner();
    PackageSigner(const PackageSigner&) = delete;
    PackageSigner& operator=(const PackageSigner&) = delete;

    // Reads an Ed25519 private key in PEM; any other key is refused.
    bool loadKey(const QByteArray& pem, QString& error);
    bool sign(const QByteArray& data, QByteArray& signature, QString& error) const;
    bool signFile(const QString& path, QByteArray& signature, QString& error) const;

    // SHA-512 of the file, read in pieces; empty with the error when unreadable.
    static QByteArray fileDigest(const QString& path, QString& error);
    static QByteArray digest(const QByteArray& data);

private:
    bool signDigest(const QByteArray& digest, QByteArray& signature, QString& error) const;

    EVP_PKEY* key_ = nullptr;
};
