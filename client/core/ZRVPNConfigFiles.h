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

    // Every "auth-user-pass" gets the credentials path after it; a path with a
    // blank or a character that OpenVPN reads specially goes in double quotes.
    static QString configWithCredentialsPath(const QString& config, const QString& credentialsPath);
    // User name, line feed, password; an absent value is an empty line.
    static QByteArray credentialsContent(const QString& username, const QString& password);
};
