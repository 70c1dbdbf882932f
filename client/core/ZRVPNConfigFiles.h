#pragma once

#include <QByteArray>
#include <QString>

// Names and contents of the engine's files in the private temporary folder.
class ZRVPNConfigFiles {
public:
    static const QString CredentialsFileName; // "auth.txt"
    static const QString PidFileName;         // "VPN by Calvenor.pid"
    static const QString StateFileName;       // "openvpn.state"

    // "ZR_VPN_<name>.ovpn" with every "/" and control character of the name made "_".
    static QString configFileName(const QString& countryName);
    // True for the names of the engine's files, which the clearing removes.
    static bool isEngineFileName(const QString& fileName);

    // Every line whose directive is "auth-user-pass" becomes "auth-user-pass
    // PATH" (a file name the provider put there is dropped: it is not ours);
    // other lines, comments included, stay as they are. Null (with the reason
    // in *error) when the path cannot be named the way the OpenVPN client
    // reads it.
    static QString configWithCredentialsPath(const QString& config, const QString& credentialsPath,
                                             QString* error = nullptr);
    // The path as an argument the OpenVPN client accepts: as it is, or in
    // double quotes when it holds a blank; null when it holds anything the
    // client refuses (quotes, backslashes, comment characters, control or
    // non-ASCII characters) or is not absolute or too long.
    static QString configArgument(const QString& path);
    // User name, line feed, password; an absent value is an empty line.
    static QByteArray credentialsContent(const QString& username, const QString& password);
};
