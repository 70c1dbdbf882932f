/*
 * Wraps command-line tools and file access in small functions that report failure by return value,
 * so that a test can put each call in a QVERIFY. Everything that needs openssl or dpkg-deb goes
 * through tool(), which blocks until the program ends; steps joined with && stop at the first
 * failure. The functions keep no state of their own, but useOwnFolders() changes the environment
 * of the whole process, so it has to run before code that looks up standard paths.
 */
#pragma once

// What the update tests share: real OpenSSL keys and signatures made the way
// the release makes them, files, and a private set of home and XDG folders.

#include "ProcessRunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace kit {

inline bool tool(const QString& program, const QStringList& arguments,
                 QByteArray* output = nullptr) {
    platform::ProcessOptions options;
    options.finishTimeoutMs = 120000;
    // With both channels merged, the program's error text lands in standardOutput, where the
    // warning below and a caller's `output` can show it.
    options.mergeChannels = true;
    const platform::ProcessResult result =
        platform::ProcessRunner::run(program, arguments, options);
    if (output) {
        *output = result.standardOutput;
    }
    if (!result.succeeded()) {
        qWarning("%s failed: %s", qPrintable(program), result.standardOutput.constData());
    }
    return result.succeeded();
}

// <dir>/<name>.pem (private) and <dir>/<name>.pub (public), Ed25519 unless told.
inline bool makeKeyPair(const QString& dir, const QString& name,
                        const QString& algorithm = QStringLiteral("ed25519")) {
    const QString key = dir + QLatin1Char('/') + name;
    // The private key has to exist first, because the second command derives the public key from
    // that file.
    return tool(QStringLiteral("openssl"),
                {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), algorithm,
                 QStringLiteral("-out"), key + QStringLiteral(".pem")}) &&
           tool(QStringLiteral("openssl"),
                {QStringLiteral("pkey"), QStringLiteral("-in"), key + QStringLiteral(".pem"),
                 QStringLiteral("-pubout"), QStringLiteral("-out"), key + QStringLiteral(".pub")});
}

// The release's two steps: the SHA-512 digest of the package, signed with Ed25519.
inline bool signLikeTheRelease(const QString& package, const QString& privateKey,
                               const QString& signature) {
    // The digest stays beside the signature as an intermediate file. It holds 64 raw bytes, not
    // hex text, and -rawin makes those bytes the message that is signed, so a verifier has to hash
    // the package and check the signature over the raw digest.
    const QString digest = signature + QStringLiteral(".sha512");
    return tool(QStringLiteral("openssl"),
                {QStringLiteral("dgst"), QStringLiteral("-sha512"), QStringLiteral("-binary"),
                 QStringLiteral("-out"), digest, package}) &&
           tool(QStringLiteral("openssl"),
                {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"),
                 QStringLiteral("-inkey"), privateKey, QStringLiteral("-in"), digest,
                 QStringLiteral("-out"), signature});
}

// A real Debian package of that name and version with a file of random bytes
// (so that it travels in several pieces), made with dpkg-deb in `folder`.
inline bool makeDebianPackage(const QString& folder, const QString& name, const QString& version,
                              const QString& output) {
    const QString root = folder + QStringLiteral("/root-") + name + QLatin1Char('-') + version;
    const QString data = root + QStringLiteral("/usr/share/") + name;
    // mkpath() makes the missing parents too, so `folder` itself need not exist. The caller can
    // therefore put `output` directly in it.
    if (!QDir().mkpath(root + QStringLiteral("/DEBIAN")) || !QDir().mkpath(data)) {
        return false;
    }
    const QByteArray control = "Package: " + name.toUtf8() + "\nVersion: " + version.toUtf8() +
                               "\nArchitecture: amd64\nMaintainer: Test <test@example.invalid>\n"
                               "Description: update test package\n";
    // Left uninitialized because the fill overwrites all of it: 3,000,000 bytes are 750,000
    // quint32 values with no remainder. Keep the size a multiple of four, or the last bytes stay
    // unset.
    QByteArray payload(3 * 1000 * 1000, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(payload.data()),
                                          payload.size() / int(sizeof(quint32)));
    QFile controlFile(root + QStringLiteral("/DEBIAN/control"));
    QFile payloadFile(data + QStringLiteral("/payload"));
    if (!controlFile.open(QIODevice::WriteOnly) || controlFile.write(control) != control.size() ||
        !payloadFile.open(QIODevice::WriteOnly) || payloadFile.write(payload) != payload.size()) {
        return false;
    }
    // Closing writes out what QFile still buffers; dpkg-deb reads these files from another process
    // and could otherwise find them short.
    controlFile.close();
    payloadFile.close();
    // --root-owner-group records root as the owner of the packaged files, so the build needs
    // neither root nor fakeroot.
    return tool(QStringLiteral("dpkg-deb"),
                {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), root, output});
}

// A file that can't be opened gives an empty array, the same as an empty file; check that it
// exists where the difference matters.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Reads through the device, so the file isn't loaded whole. An empty result means that opening or
// reading failed; a file of no bytes still gives a 64-digit hash.
inline QByteArray sha256Hex(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex()
                                                                 : QByteArray();
}

// HOME and the XDG folders of this process in the folder, so nothing reaches
// the environment's shared ones (Downloads, caches, the runtime folder).
inline bool useOwnFolders(const QString& root) {
    const QStringList names = {QStringLiteral("home"), QStringLiteral("config"),
                               QStringLiteral("cache"), QStringLiteral("data"),
                               QStringLiteral("runtime")};
    for (const QString& name : names) {
        if (!QDir().mkpath(root + QLatin1Char('/') + name)) {
            return false;
        }
    }
    // The runtime folder has to be 0700, as the XDG specification asks; mkpath() alone would leave
    // the mode to the umask.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set after the folders exist, so a failed mkpath() leaves the environment as it was. Child
    // processes started later inherit these values as well.
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    return true;
}

} // namespace kit
