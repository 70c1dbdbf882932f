/*
 * Copies a package while hashing it, then checks an Ed25519 signature over the resulting digest.
 * makeCheckedCopy() passes each block to both the new file and a Digest, then hands the digest to
 * verifyDigest(), whose answer decides whether the copy is kept. Failures inside the hashing
 * surface late: Digest remembers them and returns an empty array, which verifyDigest() refuses by
 * its size. Error texts go to an optional string that may be null.
 */
#include "PackageSignature.h"

#include "PrivateFile.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace platform {

namespace {

const qint64 ChunkSize = 256 * 1024;

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

KeyPointer readPublicKey(const QByteArray& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()),
                                                  &BIO_free);
    // Null when the buffer cannot be made or the text does not parse; the caller must test for it.
    return KeyPointer(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr,
                      &EVP_PKEY_free);
}

} // namespace

struct PackageSignature::Digest::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Declared after context because members are initialised in order and this one reads it. Once
    // false it stays false: add() and result() never set it back.
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha512(), nullptr) == 1;
    ~State() { EVP_MD_CTX_free(context); }
};

PackageSignature::Digest::Digest()
    : m_state(std::make_unique<State>()) {}

PackageSignature::Digest::~Digest() = default;

void PackageSignature::Digest::add(const char* data, qint64 size) {
    // A failed update blocks the later ones, so a digest with a gap is never returned.
    if (m_state->ok && size > 0) {
        m_state->ok = EVP_DigestUpdate(m_state->context, data, size_t(size)) == 1;
    }
}

// Ends the hashing, so it yields a digest at most once; a second call returns an empty array.
QByteArray PackageSignature::Digest::result() {
    QByteArray digest(DigestSize, '\0');
    unsigned int length = 0;
    if (!m_state->ok ||
        EVP_DigestFinal_ex(m_state->context, reinterpret_cast<unsigned char*>(digest.data()),
                           &length) != 1 ||
        int(length) != DigestSize) {
        m_state->ok = false;
        return QByteArray();
    }
    m_state->ok = false; // a finished context takes nothing more
    return digest;
}

bool PackageSignature::verifyDigest(const QByteArray& digest, const QByteArray& signature,
                                    const QByteArray& publicKeyPem, QString* error) {
    const KeyPointer key = readPublicKey(publicKeyPem);
    if (!key) {
        setError(error, QStringLiteral("the public key is not a PEM public key"));
        return false;
    }
    // The key type comes first because the fixed signature size and the digest-less call below
    // hold for Ed25519.
    if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        setError(error, QStringLiteral("the public key is not an Ed25519 key"));
        return false;
    }
    if (signature.size() != SignatureSize) {
        setError(error, QStringLiteral("the signature is %1 bytes, not %2")
                            .arg(signature.size())
                            .arg(SignatureSize));
        return false;
    }
    // The empty array of a failed Digest ends here, as 0 is not 64.
    if (digest.size() != DigestSize) {
        setError(error, QStringLiteral("no digest of the package"));
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    // Ed25519 takes its message whole: no digest of its own, one call.
    const bool good =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         size_t(signature.size()),
                         reinterpret_cast<const unsigned char*>(digest.data()),
                         size_t(digest.size())) == 1;
    if (!good) {
        setError(error, QStringLiteral("the signature does not match the package"));
    }
    return good;
}

QString PackageSignature::makeCheckedCopy(const QString& package, const QByteArray& signature,
                                          const QByteArray& publicKeyPem, const QString& folder,
                                          QString* error) {
    QFile source(package);
    if (!source.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot read the package: %1").arg(source.errorString()));
        return QString();
    }
    QFile copy;
    const QString copyPath =
        PrivateFile::create(folder, QStringLiteral("checked-"), QStringLiteral(".deb"), copy);
    if (copyPath.isNull()) {
        setError(error, QStringLiteral("cannot create the private copy"));
        return QString();
    }
    // Removed again unless the check passes.
    struct RemoveUnlessKept {
        QString path;
        bool keep = false;
        ~RemoveUnlessKept() {
            // Reached on every return below, so read, write and signature failures need no removal
            // of their own.
            if (!keep) {
                QFile::remove(path);
            }
        }
    } cleanup{copyPath};
    Digest digest;
    QByteArray buffer(int(ChunkSize), '\0');
    for (;;) {
        // A 600 KiB package typically takes reads of 256, 256 and 88 KiB, then one of 0 that ends
        // the loop.
        const qint64 got = source.read(buffer.data(), ChunkSize);
        if (got < 0) {
            setError(error,
                     QStringLiteral("cannot read the package: %1").arg(source.errorString()));
            return QString();
        }
        if (got == 0) {
            break;
        }
        // A short write counts as a failure: the digest takes all the bytes read, so the copy must
        // hold them too.
        if (copy.write(buffer.constData(), got) != got) {
            setError(error,
                     QStringLiteral("cannot write the private copy: %1").arg(copy.errorString()));
            return QString();
        }
        digest.add(buffer.constData(), got);
    }
    // write() may leave bytes in QFile's buffer, so a full disk can first show at the flush or the
    // close; both are tested before the signature is.
    const bool flushed = copy.flush();
    copy.close();
    if (!flushed || copy.error() != QFileDevice::NoError) {
        setError(error,
                 QStringLiteral("cannot write the private copy: %1").arg(copy.errorString()));
        return QString();
    }
    // The digest comes from the same buffer that was written, not from a second read, so a source
    // that changes during the loop cannot make the hashed bytes differ from the copied ones.
    if (!verifyDigest(digest.result(), signature, publicKeyPem, error)) {
        return QString();
    }
    cleanup.keep = true;
    return copyPath;
}

} // namespace platform
