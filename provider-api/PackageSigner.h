#pragma once

#include <QByteArray>
#include <QString>

typedef struct evp_pkey_st EVP_PKEY;

// Makes the detached Ed25519 signature of the update package's bytes.
class PackageSigner {
public:
    PackageSigner() = default;
    ~PackageSigner();
    PackageSigner(const PackageSigner&) = delete;
    PackageSigner& operator=(const PackageSigner&) = delete;

    // Reads an Ed25519 private key in PEM; any other key is refused.
    bool loadKey(const QByteArray& pem, QString& error);
    bool sign(const QByteArray& data, QByteArray& signature, QString& error) const;

private:
    EVP_PKEY* key_ = nullptr;
};
