#include "Credentials.h"

#include <QList>

namespace {

bool hasControlCharacter(const QByteArray& value) {
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return true;
    }
    return false;
}

} // namespace

bool Credentials::parse(const QByteArray& data, Credentials* credentials, QString* error) {
    QList<QByteArray> lines = data.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Empty values go to the server as they are, which refuses them.
    const QByteArray username = lines.value(0);
    const QByteArray password = lines.value(1);
    if (hasControlCharacter(username) || hasControlCharacter(password)) {
        *error = QStringLiteral("the user name or password holds a control character");
        return false;
    }
    credentials->username = username;
    credentials->password = password;
    return true;
}

QByteArray Credentials::quoted(const QByteArray& value) {
    QByteArray out = "\"";
    for (const char c : value) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

QByteArray Credentials::usernameCommand() const {
    return "username \"Auth\" " + quoted(username);
}

QByteArray Credentials::passwordCommand() const {
    return "password \"Auth\" " + quoted(password);
}
