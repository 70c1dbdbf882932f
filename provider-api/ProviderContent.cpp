/*
 * Gathers what the server will hand out: country data, an optional CA certificate, and an optional
 * package with its signature. The steps run in a fixed order and stop at the first failure, with a
 * message that begins with the option at fault. The package must be opened before the signing key
 * is read, because the signature is made over content.packageFile.
 */
#include "ProviderContent.h"

#include "ClientConfigText.h"
#include "PackageSigner.h"
#include "ProviderOptions.h"

#include <QFile>
#include <QFileInfo>

namespace {

bool readFile(const char* option, const QString& path, QByteArray& bytes, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1 %2: %3").arg(QLatin1String(option), path, file.errorString());
        return false;
    }
    bytes = file.readAll();
    return true;
}

} // namespace

bool loadProviderContent(const ProviderOptions& options, ProviderContent& content, QString& error) {
    // Start from an empty result, so nothing from an earlier call survives. The demo countries
    // stay only when no data file is named.
    content = ProviderContent{};
    content.latestVersion = options.latestVersion;
    content.data = ProviderData::demo();
    QByteArray bytes;
    if (!options.dataFile.isEmpty()) {
        QString dataError;
        if (!readFile("--data", options.dataFile, bytes, error))
            return false;
        if (!ProviderData::fromJson(bytes, content.data, dataError)) {
            error = QStringLiteral("--data %1: %2").arg(options.dataFile, dataError);
            return false;
        }
    }
    if (!options.vpnCaFile.isEmpty()) {
        if (!readFile("--vpn-ca", options.vpnCaFile, content.vpnCa, error))
            return false;
        if (!isInlineCertificate(content.vpnCa)) {
            error = QStringLiteral("--vpn-ca %1: not a PEM certificate").arg(options.vpnCaFile);
            return false;
        }
    }
    if (!options.packageFile.isEmpty()) {
        // Opened only to prove that it can be read and to take its size; the bytes are not loaded
        // here. The absolute path keeps later opens independent of the working directory.
        QFile package(options.packageFile);
        if (!package.open(QIODevice::ReadOnly)) {
            error =
                QStringLiteral("--package %1: %2").arg(options.packageFile, package.errorString());
            return false;
        }
        content.packageFile = QFileInfo(options.packageFile).absoluteFilePath();
        content.packageSize = package.size();
        content.hasPackage = true;
    }
    if (!options.signingKeyFile.isEmpty()) {
        if (!readFile("--signing-key", options.signingKeyFile, bytes, error))
            return false;
        // The key is loaded even without a package, so a bad key file still stops the start.
        // hasSignature is set only after signFile succeeds.
        PackageSigner signer;
        QString signError;
        if (!signer.loadKey(bytes, signError)) {
            error = QStringLiteral("--signing-key %1: %2").arg(options.signingKeyFile, signError);
            return false;
        }
        if (content.hasPackage) {
            if (!signer.signFile(content.packageFile, content.signature, signError)) {
                error = QStringLiteral("--signing-key: %1").arg(signError);
                return false;
            }
            content.hasSignature = true;
        }
    }
    return true;
}
