#pragma once

#include <QByteArray>
#include <QString>

// The user name and password of the caller's credentials file (first line,
// second line), held in memory only and handed to openvpn over the
// management interface when it asks.
class Credentials {
public:
    // False (with the reason, never the content, in *error) for values that
    // cannot go on a management line (a control character).
    static bool parse(const QByteArray& data, Credentials* credentials, QString* error);

    // The two management commands that answer ">PASSWORD:Need 'Auth'".
    QByteArray usernameCommand() const;
    QByteArray passwordCommand() const;

    // A value as the management interface reads it: in double quotes, with
    // backslash and double quote escaped.
    static QByteArray quoted(const QByteArray& value);

    QByteArray username;
    QByteArray password;
};
