#include "PackageSigner.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

PackageSigner::~PackageSigner() {
    EVP_PKEY_free(key_);
}

bool PackageSigner::loadKey(const QByteArray& pem, QString& error) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()),
                                                  &BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key) {
        error = QStringLiteral("not a PEM private key");
        return false;
    }
    if (EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        error = QStringLiteral("not an Ed25519 key");
        return false;
    }
    EVP_PKEY_free(key_);
    key_ = key;
    return true;
}

bool PackageSigner::sign(const QByteArray& data, QByteArray& signature, QString& error) const {
    if (!key_) {
        error = QStringLiteral("no signing key");
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    // Ed25519 signs the message itself: no digest, one-shot call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, bytes, size_t(data.size())) != 1) {
        error = QStringLiteral("signing failed");
        return false;
    }
    signature.resize(int(length));
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       bytes, size_t(data.size())) != 1) {
        error = QStringLiteral("signing failed");
        return false;
    }
    signature.resize(int(length));
    return true;
}
