/*
 * Signs data or files in two steps: SHA-512 over the content, then Ed25519 over the 64 digest
 * bytes. A verifier must therefore hash first and check a plain Ed25519 signature of the digest,
 * not of the content. sign() and signFile() differ only in how they hash and meet in signDigest(),
 * which needs a key from a successful loadKey().
 */
#include "PackageSigner.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// May hold null when the allocation fails, which each caller checks; the deleter covers their
// early returns.
DigestContext newContext() {
    return DigestContext(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
}

// An empty result means failure, which is unambiguous because a SHA-512 digest has 64 bytes even
// for empty input.
QByteArray finish(EVP_MD_CTX* ctx) {
    QByteArray out(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()), &length) != 1)
        return QByteArray();
    out.resize(int(length));
    return out;
}

} // namespace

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
    // The former key is released only after the new one passed both checks, so a failed load
    // leaves the signer as it was. Freeing null is allowed on the first load.
    EVP_PKEY_free(key_);
    key_ = key;
    return true;
}

QByteArray PackageSigner::digest(const QByteArray& data) {
    DigestContext ctx = newContext();
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.constData(), size_t(data.size())) != 1)
        return QByteArray();
    return finish(ctx.get());
}

QByteArray PackageSigner::fileDigest(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return QByteArray();
    }
    DigestContext ctx = newContext();
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1) {
        error = QStringLiteral("cannot hash");
        return QByteArray();
    }
    // Reads in pieces of 256 KiB, so memory use does not grow with the file.
    QByteArray buffer(1 << 18, '\0');
    qint64 got = 0;
    while ((got = file.read(buffer.data(), buffer.size())) > 0) {
        if (EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(got)) != 1) {
            error = QStringLiteral("cannot hash");
            return QByteArray();
        }
    }
    // The loop ends both at the end of the file (0) and on a read error (-1); without this test a
    // partly read file would get a digest.
    if (got < 0) {
        error = file.errorString();
        return QByteArray();
    }
    return finish(ctx.get());
}

bool PackageSigner::sign(const QByteArray& data, QByteArray& signature, QString& error) const {
    return signDigest(digest(data), signature, error);
}

bool PackageSigner::signFile(const QString& path, QByteArray& signature, QString& error) const {
    const QByteArray fileHash = fileDigest(path, error);
    // Stopping on an empty hash keeps signDigest() from replacing the file error with its own
    // message.
    return !fileHash.isEmpty() && signDigest(fileHash, signature, error);
}

bool PackageSigner::signDigest(const QByteArray& digest, QByteArray& signature,
                               QString& error) const {
    if (!key_) {
        error = QStringLiteral("no signing key");
        return false;
    }
    DigestContext ctx = newContext();
    size_t length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(digest.constData());
    // Ed25519 signs its message itself: no digest of its own, one-shot call.
    if (digest.isEmpty() || !ctx ||
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, bytes, size_t(digest.size())) != 1) {
        error = QStringLiteral("signing failed");
        return false;
    }
    // The EVP_DigestSign() call above had no buffer and only reported the size, 64 for Ed25519;
    // the next one writes the signature and needs the room made here.
    signature.resize(int(length));
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       bytes, size_t(digest.size())) != 1) {
        error = QStringLiteral("signing failed");
        return false;
    }
    signature.resize(int(length));
    return true;
}
