#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Reads a file named by the caller. ovpncli runs as root on behalf of the
// user who called sudo, so it reads only regular files that user owns (no
// symbolic link at the end of the path, nothing of root's), and checks the
// very file it then reads.
class CallerFile {
public:
    struct Result {
        bool ok = false;
        QByteArray data;
        QString error; // never holds the content
    };

    static Result read(const QString& path, qint64 maxSize);
    // The user behind this run: SUDO_UID when run as root through sudo,
    // otherwise the real user.
    static uid_t callerUid();
};
